#!/usr/bin/env bash
# A signal during a sweep (Ctrl-C's SIGINT, SIGTERM as timeout and Slurm send,
# SIGHUP as a closed terminal does): quorvel-batch stops the run going on and
# removes its folder, keeps the complete run, writes no summary, leaves no
# partial file and exits with 130. The first run leaves the valid range at
# once, so that it is complete when the second, endless one is interrupted.
#   sweep_signal_test.sh <quorvel-batch> <work folder> INT|TERM|HUP
set -u
source "$(dirname "$0")/interrupt.sh"
program=$1 workdir=$2
export SIGNAL=$3
fail() { echo "FAIL (SIG$SIGNAL): $*" >&2; exit 1; }

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
sweep=(sweep --threshold classic --outconc 0.5,0.34,0.35 --timelimit 1e9 --out runs --jobs 1)
# The first run takes ten steps: ten seconds are plenty in any build.
interrupt_when 500 0.02 "compgen -G 'runs/001-*/run.json' >/dev/null && compgen -G 'runs/002-*' >/dev/null" \
  "$program" "${sweep[@]}" >stdout.txt 2>stderr.txt
code=$?

[ "$code" -eq 130 ] || fail "exit code $code, expected 130: $(cat stderr.txt)"
grep -q "interrupted; 1 of 3 runs is complete in \"runs\"" stderr.txt ||
  fail "no interruption message: $(cat stderr.txt)"
[ ! -e runs/summary.csv ] || fail "a summary of an interrupted sweep"
folders=$(cd runs && ls -d 0*/ | tr '\n' ' ')
[ "$folders" = "001-classic-in0.036-out0.5-dc1e-11/ " ] || fail "the sweep folder holds: $folders"
[ -f runs/001-*/run.json ] && [ -f runs/001-*/bands.csv ] || fail "the complete run is not whole"
[ -z "$(find runs -name '*.part')" ] || fail "partial files are left: $(find runs -name '*.part')"
cd / && rm -rf "$workdir"
echo "SIG$SIGNAL stopped the sweep with its complete run kept"
