#!/usr/bin/env bash
# quorvel-batch fit end to end on a day of the built-in run: the bands it
# measured are fitted back (the built-in point is the design's first, so the
# fit finds chi² 0), fit.json is a model file, a fit run again runs nothing,
# SIGTERM stops one that resumes to the same record, and every refusal.
#   fit_test.sh <quorvel-batch> <work folder>
set -u
source "$(dirname "$0")/interrupt.sh"
source "$(dirname "$0")/refuse.sh"
program=$1 workdir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
"$program" --timelimit 86400 --bands day.csv --log day.log --quiet || fail "the day's run"
{
  echo "position_m,time_s"
  awk -F, 'NR > 1 && $2 == "band" { print $5 "," $8 }' day.csv
} >measured.csv
[ "$(wc -l <measured.csv)" -ge 4 ] || fail "too few bands in a day: $(cat measured.csv)"
# The fit's runs step a column of 600 cells, a third of the built-in one:
# within a day nothing reaches its end, and its day's log is the built-in
# one's, byte for byte (checked below), at a third of the work.
echo '{"cells": 600}' >short.json
"$program" --model short.json --timelimit 86400 --log short.log --quiet || fail "the short column's day"
cmp -s short.log day.log || fail "the short column's day is not the built-in one's"
fit=(fit --measured measured.csv --model short.json --vary dc,outconc --timelimit 86400 --max-evaluations 40)

"$program" "${fit[@]}" --jobs 2 --out whole >out.txt 2>err.txt || fail "the fit: $(cat err.txt)"
grep -q "^fit: 73 evaluations (73 run now), chi2 0.00 over 10 terms" out.txt || fail "the summary: $(cat out.txt)"
grep -q "^  dc = 1e-11 " out.txt && grep -q "^  outconc = 0.34 " out.txt || fail "the constants: $(cat out.txt)"
for file in fit.json fit.svg fit.png fit-time.svg fit-time.png evaluations.csv; do [ -s "whole/$file" ] || fail "no whole/$file"; done
# fit.svg: the bands against n and against sqrt(t_n), then the residuals, a
# position's and an onset's dot for each band, and the lines at 0 and ±2 sd.
grep -q ">residual (sd)<" whole/fit.svg && grep -q ">sqrt(t_n) (s^0.5)<" whole/fit.svg ||
  fail "fit.svg has no residual or time panel"
bands_measured=$(($(wc -l <measured.csv) - 1))
[ "$(grep -c '<circle' whole/fit.svg)" -ge $((6 * bands_measured)) ] || fail "fit.svg: too few dots for $bands_measured bands"

[ "$(grep -c -E ',(done|invalid)$' whole/evaluations.csv)" -eq 73 ] || fail "evaluations.csv: $(cat whole/evaluations.csv)"
[ -z "$(find whole -name '*.log' -o -name '*.part')" ] || fail "stray files: $(ls whole)"
"$program" --model whole/fit.json --log again.log --quiet || fail "fit.json is no model file"
cmp -s again.log day.log || fail "the fitted model's run is not the measured one"

"$program" "${fit[@]}" --jobs 2 --out whole >out2.txt 2>err2.txt || fail "the fit again: $(cat err2.txt)"
grep -q "^fit: 73 evaluations (0 run now)" out2.txt || fail "the fit again ran: $(cat out2.txt)"

export SIGNAL=TERM
interrupt_when 500 0.01 "has_lines stopped/evaluations.csv 7" \
  "$program" "${fit[@]}" --jobs 1 --out stopped >out3.txt 2>err3.txt
code=$?
[ "$code" -eq 130 ] || fail "exit code $code after SIGTERM, expected 130: $(cat err3.txt)"
grep -q "run the same command again to resume" err3.txt || fail "no interruption message: $(cat err3.txt)"
[ ! -e stopped/fit.json ] || fail "a record of a fit that was stopped"
done_before=$(grep -c -E ',(done|invalid)$' stopped/evaluations.csv)
"$program" "${fit[@]}" --jobs 2 --out stopped >out4.txt 2>err4.txt || fail "the resumed fit: $(cat err4.txt)"
grep -q "^fit: 73 evaluations ($((73 - done_before)) run now)" out4.txt ||
  fail "the resumed fit ran more than was left after $done_before: $(cat out4.txt)"
cmp -s whole/fit.json stopped/fit.json || fail "the resumed fit's record differs: $(diff whole/fit.json stopped/fit.json)"
# Stopped past the search's budget of 40, it resumes to the same record:
# the budget counts the points its search reaches again, not those recorded.
# The stop leaves whole lines, as the first 52 of the whole fit's are.
mkdir late && head -n $((2 + 52)) whole/evaluations.csv >late/evaluations.csv
"$program" "${fit[@]}" --jobs 2 --out late >out8.txt 2>err8.txt || fail "the fit resumed late: $(cat err8.txt)"
grep -q "^fit: 73 evaluations (21 run now)" out8.txt || fail "the late resume: $(cat out8.txt)"
cmp -s whole/fit.json late/fit.json || fail "the fit resumed past its budget differs: $(diff whole/fit.json late/fit.json)"

# A run against the experiment prints its misfit by the fit's definition.
# Its figure marks each measured band on the band diagram and each measured
# spacing on the spacing panel, a square each.
"$program" --timelimit 86400 --measured measured.csv --log again.log --figure overlay.svg >out5.txt 2>err5.txt ||
  fail "a run --measured"
grep -q "^misfit to measured.csv: chi2 0.00 over 10 terms, measured band 1 = simulated band 1" out5.txt ||
  fail "the run's misfit: $(cat out5.txt)"
bands=$(($(wc -l <measured.csv) - 1))
squares=$(grep -c 'width="6.00" height="6.00" fill="none"' overlay.svg)
[ "$squares" -eq $((2 * bands - 1)) ] && grep -q "measured bands" overlay.svg && grep -q "measured x_(n+1)" overlay.svg ||
  fail "the figure's measured bands: $squares squares for $bands bands"
"$program" --timelimit 3600 --measured measured.csv --log again.log >out6.txt 2>err6.txt || fail "an hour --measured"
grep -q "^misfit to measured.csv: chi2 [0-9.]* over 10 terms" out6.txt || fail "an hour's misfit: $(cat out6.txt)"

printf 'position_m,time_s\n' >none.csv
refuse "unknown model key 'colour'" fit --measured measured.csv --vary dc,colour --out r
refuse "growth: the range 2:1 is empty" fit --measured measured.csv --vary growth=2:1 --out r
refuse "measured.*0 bands" fit --measured none.csv --vary dc --out r
refuse "dc = 3e-09, an end of its range, fails the model's checks" fit --measured measured.csv --vary dc=1e-11:3e-9 \
  --out r
refuse "the range's end nucleation" fit --measured measured.csv --vary nucleation=-1:1 --out r
refuse "another fit" "${fit[@]}" --position-sd 2e-4 --out whole
refuse "another fit" fit --measured measured.csv --vary outconc,dc --timelimit 86400 --out whole
refuse "--jobs" fit --measured measured.csv --vary dc --jobs 0 --out r
refuse "--vary is required" fit --measured measured.csv --out r
refuse "measured.*0 bands" --timelimit 3600 --measured none.csv --log r.log
[ ! -e r ] && [ ! -e r.log ] || fail "a refused fit or run made its folder or log"
cd / && rm -rf "$workdir"
echo "a day's fit, its resume after SIGTERM and its refusals"
