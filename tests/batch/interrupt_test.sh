#!/usr/bin/env bash
# A signal during a run (Ctrl-C's SIGINT, SIGTERM as timeout and Slurm send,
# SIGHUP as a closed terminal does): quorvel-batch stops the run, closes the
# log with the lines written so far intact, says how many, leaves no result
# file, whole or partial, and exits with 130.
#   interrupt_test.sh <quorvel-batch> <reference log of the classic variant> <work folder> [INT|TERM|HUP]
set -u
source "$(dirname "$0")/interrupt.sh"
program=$1 reference=$2 workdir=$3
export SIGNAL=${4:-INT}
fail() { echo "FAIL (SIG$SIGNAL): $*" >&2; exit 1; }

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
log=ccdata_temp_result.txt
# Ten weeks, so that the run is still going when the signal comes; its first
# week is the reference run.
interrupt_when 400 0.05 'has_lines "$log" 20' "$program" --threshold classic --timelimit 6048000 --bands b.csv \
  2>stderr.txt
code=$?

[ "$code" -eq 130 ] || fail "exit code $code, expected 130: $(cat stderr.txt)"
grep -q "interrupted at .* of simulated time" stderr.txt || fail "no interruption message: $(cat stderr.txt)"
lines=$(wc -l <"$log")
total=$(wc -l <"$reference")
compared=$((lines < total ? lines : total))
[ "$lines" -ge 20 ] || fail "only $lines lines"
grep -q "; the $lines lines written so far are in \"$log\"$" stderr.txt ||
  fail "the message does not tell the log's $lines lines: $(cat stderr.txt)"
head -n "$compared" "$reference" | cmp -s - <(head -n "$compared" "$log") ||
  fail "the kept lines are not the reference's first $compared"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last kept line is cut short"
[ ! -e b.csv ] || fail "bands of an interrupted run"
[ -z "$(find . -name '*.part')" ] || fail "partial files are left: $(find . -name '*.part')"
cd / && rm -rf "$workdir"
echo "interrupted by SIG$SIGNAL after $lines lines; the log is intact"
