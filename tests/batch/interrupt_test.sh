#!/usr/bin/env bash
# Ctrl-C during a run: quorvel-batch stops its worker, closes the log with the
# lines written so far intact, and exits with 130.
#   interrupt_test.sh <quorvel-batch> <reference log of the classic variant> <work folder>
set -u
program=$1 reference=$2 workdir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
log=ccdata_temp_result.txt
"$program" --threshold classic 2>stderr.txt &
pid=$!
for _ in $(seq 1 400); do
  [ -f "$log" ] && [ "$(wc -l <"$log")" -ge 20 ] && break
  sleep 0.05
done
kill -INT "$pid"
wait "$pid"
code=$?

[ "$code" -eq 130 ] || fail "exit code $code, expected 130"
grep -q "interrupted at .* of simulated time" stderr.txt || fail "no interruption message: $(cat stderr.txt)"
lines=$(wc -l <"$log")
total=$(wc -l <"$reference")
[ "$lines" -ge 20 ] && [ "$lines" -lt "$total" ] || fail "$lines lines: not interrupted mid-run"
head -n "$lines" "$reference" | cmp -s - "$log" || fail "the kept lines are not the reference's first $lines"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last kept line is cut short"
cd / && rm -rf "$workdir"
echo "interrupted after $lines of $total lines; the log is intact"
