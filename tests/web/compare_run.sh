#!/bin/sh
# Runs the command after REFERENCE and LOG, which writes LOG, and compares
# LOG with REFERENCE byte for byte.
#   compare_run.sh REFERENCE LOG COMMAND...
reference=$1 log=$2
shift 2
rm -f "$log"
"$@" || { echo "FAIL: the run failed: $*" >&2; exit 1; }
cmp "$reference" "$log" || { echo "FAIL: $log differs from $reference" >&2; exit 1; }
