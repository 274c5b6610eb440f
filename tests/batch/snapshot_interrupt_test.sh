#!/usr/bin/env bash
# Ctrl-C during a run with snapshots: the rows taken so far and the state the
# run reached are a complete set of files under their names, with nothing
# half-written beside them, and the run exits with 130.
#   snapshot_interrupt_test.sh <quorvel-batch> <work folder>
set -u
source "$(dirname "$0")/interrupt.sh"
program=$1 workdir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
# A month, so that the run is still going when the signal comes (its rows,
# 288 MB at most, fit the disk: thirty years of them would be refused).
interrupt_when 400 0.05 'has_lines ccdata_temp_result.txt 20' \
  "$program" --threshold classic --timelimit 2592000 --snapshots snap --snapshot-every 600 2>stderr.txt
code=$?

[ "$code" -eq 130 ] || fail "exit code $code, expected 130: $(cat stderr.txt)"
grep -q "interrupted at .* of simulated time" stderr.txt || fail "no interruption message: $(cat stderr.txt)"
entries=$(cd snap && ls -A | tr '\n' ' ')
[ "$entries" = ".snapshots.lock a.npy b.npy c.npy p.npy run.json t.npy x.npy " ] || fail "the folder holds: $entries"
grep -q '"ended": "interrupted"' snap/run.json || fail "run.json does not say it was interrupted: $(cat snap/run.json)"
rows=$(sed -n 's/^  "rows": \([0-9]*\),$/\1/p' snap/run.json)
[ -n "$rows" ] && [ "$rows" -ge 2 ] || fail "rows: '$rows'"
[ "$(stat -c %s snap/t.npy)" -eq $((128 + 8 * rows)) ] || fail "t.npy does not hold $rows times"
for q in a b c p; do
  [ "$(stat -c %s snap/$q.npy)" -eq $((128 + 14400 * rows)) ] || fail "$q.npy does not hold $rows rows"
  head -c 128 snap/$q.npy | grep -aq "'shape': ($rows, 1800), }" || fail "$q.npy's header does not say $rows rows"
done
cd / && rm -rf "$workdir"
echo "interrupted after $rows rows; the snapshots are complete"
