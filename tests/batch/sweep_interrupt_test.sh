#!/usr/bin/env bash
# Ctrl-C during a sweep: quorvel-batch stops the runs going on, keeps every
# complete run, removes the others' folders, writes no summary and exits
# with 130; the same command then runs only what is missing.
#   sweep_interrupt_test.sh <quorvel-batch> <work folder>
set -u
source "$(dirname "$0")/interrupt.sh"
program=$1 workdir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
# Three week-long runs one after the other: the signal comes once the first
# is complete, with a whole run's time to spare however fast the build is.
sweep=(sweep --threshold classic --inconc 0.03:0.04:3 --out runs --jobs 1)
interrupt_when 15000 0.02 "compgen -G 'runs/*/run.json' >/dev/null" "$program" "${sweep[@]}" >stdout.txt 2>stderr.txt
code=$?

[ "$code" -eq 130 ] || fail "exit code $code, expected 130: $(cat stderr.txt)"
grep -q "interrupted; [0-9]* of 3 runs \(is\|are\) complete in \"runs\"" stderr.txt || fail "no interruption message: $(cat stderr.txt)"
[ ! -e runs/summary.csv ] || fail "a summary of an interrupted sweep"
kept=0
for folder in runs/*/; do
  [ -f "$folder/run.json" ] || fail "$folder is left without its metadata"
  [ -f "$folder/bands.csv" ] && [ -f "$folder/ccdata_temp_result.txt" ] || fail "$folder is incomplete"
  kept=$((kept + 1))
done
[ "$kept" -ge 1 ] && [ "$kept" -lt 3 ] || fail "$kept runs complete: not interrupted mid-sweep"
[ -z "$(find runs -name '*.part')" ] || fail "partial files are left"

"$program" "${sweep[@]}" >stdout.txt 2>stderr.txt || fail "the sweep did not resume: $(cat stderr.txt)"
grep -q "$((3 - kept)) run now, $kept complete already" stdout.txt || fail "resumed wrongly: $(cat stdout.txt)"
[ "$(wc -l <runs/summary.csv)" -eq 4 ] || fail "the summary has not one row per run"
cd / && rm -rf "$workdir"
echo "interrupted with $kept of 3 runs complete; resumed with the other $((3 - kept))"
