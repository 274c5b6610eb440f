#!/usr/bin/env bash
# The sweep's default --jobs is the number of processors the process may run
# on, as in a scheduler's allocation: under taskset, those taskset gives.
#   jobs_test.sh <quorvel-batch>
set -u
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed"; exit 77; }

default_jobs() { "$@" sweep --help | sed -n 's/.*\[one per core: \([0-9]*\) runs\{0,1\}\].*/\1/p'; }

# The processors this test may use, as taskset lists them (0-3,8).
allowed=$(taskset -pc $$ | sed 's/.*: //')
first=${allowed%%[-,]*}
[ -n "$first" ] || fail "cannot read this process's processors from '$allowed'"
one=$(default_jobs taskset -c "$first" "$program")
[ "$one" = 1 ] || fail "on processor $first alone the default is '$one' runs, expected 1"
all=$(default_jobs "$program")
[ "$all" = "$(nproc)" ] || fail "the default is '$all' runs where nproc says $(nproc)"
echo "the default --jobs: 1 on one processor, $all on the $allowed this test may use"
