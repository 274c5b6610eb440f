#!/usr/bin/env bash
# analyse LOG --measured FILE compares a logged run with an experiment as the
# run itself did: for each run and measured file, the misfit line of the
# analysis is byte for byte the run's and its figure draws the same measured
# bands; a measured file that the run refuses or warns of, analyse refuses or
# warns of in the same words; without a log, the experiment's own laws.
#   analyse_measured_test.sh <quorvel-batch> <tests/data folder> <work folder>
set -u
program=$1 data=$2 workdir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/refuse.sh"

rm -rf "$workdir" && mkdir -p "$workdir" && cd "$workdir" || fail "cannot prepare $workdir"
"$program" --timelimit 86400 --bands day.csv --log day.log --quiet || fail "the day's run"
# The day's bands a little off, and one beyond the run's last, which counts
# as formed at the run's time limit: so that the time limit tells.
{
  echo "position_m,time_s"
  awk -F, 'NR > 1 && $2 == "band" { print $5 * 1.02 "," $8 * 0.95 }' day.csv
  echo "0.0095,90000"
} >timed.csv
{
  echo "position_m"
  awk -F, 'NR > 1 && $2 == "band" { print $5 * 1.02 }' day.csv
  echo "0.0095"
} >positions.csv
[ "$(wc -l <timed.csv)" -ge 5 ] || fail "too few bands in a day: $(cat timed.csv)"
sed 's/"growth": 1.0/"growth": 0.8/' "$data/model-built-in.json" >slower.json
grep -q '"growth": 0.8' slower.json || fail "no model of another growth"

misfit() { grep '^misfit to ' "$1"; }
squares() { grep -c 'width="6.00" height="6.00" fill="none"' "$1"; }

# NAME|RUN OPTIONS|ANALYSE OPTIONS: a run of the built-in constants leaves no
# record, so its time limit is given; one of another model records it beside
# its log; a short classic run has no bands beyond its initial zone.
cases=(
  "built-in|--timelimit 86400|--timelimit 86400"
  "recorded|--model slower.json --timelimit 86400|"
  "no-bands|--threshold classic --timelimit 300|--timelimit 300"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name runs analyses <<<"$entry"
  for measured in timed.csv positions.csv; do
    what="$name against $measured"
    # shellcheck disable=SC2086 # the options are words
    "$program" $runs --measured "$measured" --log "$name.log" --figure "$name-run.svg" >run.txt 2>run-err.txt ||
      fail "$what: the run: $(cat run-err.txt)"
    # shellcheck disable=SC2086
    "$program" analyse "$name.log" $analyses --measured "$measured" --figure "$name.svg" >analysed.txt \
      2>analysed-err.txt || fail "$what: analyse: $(cat analysed-err.txt)"
    [ -n "$(misfit run.txt)" ] || fail "$what: the run told no misfit: $(cat run.txt)"
    [ "$(misfit analysed.txt)" = "$(misfit run.txt)" ] ||
      fail "$what: analyse told '$(misfit analysed.txt)', the run '$(misfit run.txt)'"
    [ "$(tail -n 1 analysed.txt)" = "$(misfit run.txt)" ] || fail "$what: the misfit is not the last line"
    grep -q "^log: $name.log, " analysed.txt || fail "$what: no analysis of the log: $(cat analysed.txt)"
    [ ! -s analysed-err.txt ] || fail "$what: analyse complained: $(cat analysed-err.txt)"
    grep -q ">measured \(bands\|positions (no onsets)\)" "$name.svg" || fail "$what: the figure has no measured bands"
    [ "$(squares "$name.svg")" -eq "$(squares "$name-run.svg")" ] ||
      fail "$what: $(squares "$name.svg") measured marks in analyse's figure, $(squares "$name-run.svg") in the run's"
    misfit analysed.txt >"$name-$measured.misfit"
  done
done
[ "$(squares built-in.svg)" -gt 0 ] || fail "no measured marks on the figure"
# Without its time limit, the built-in run's log is taken as of the built-in 7 days.
"$program" analyse built-in.log --measured timed.csv >seven.txt 2>&1 || fail "analyse without --timelimit"
"$program" analyse built-in.log --measured timed.csv --timelimit 604800 >week.txt 2>&1 || fail "analyse of a week"
[ "$(misfit seven.txt)" = "$(misfit week.txt)" ] && [ "$(misfit seven.txt)" != "$(cat built-in-timed.csv.misfit)" ] ||
  fail "without --timelimit: '$(misfit seven.txt)', of a week '$(misfit week.txt)'"

# A refined run's bands span several cells: the run compares them at their
# precipitate's centroid, which a log does not hold, and analyse says so.
"$program" --threshold classic --refine 2 --timelimit 43200 --log refined.log --measured positions.csv >run.txt 2>&1 ||
  fail "the refined run: $(cat run.txt)"
"$program" analyse refined.log --measured positions.csv >analysed.txt 2>&1 || fail "analyse refined: $(cat analysed.txt)"
grep -q "^  the log holds no precipitate: its bands of more than one cell are compared at their middle" analysed.txt ||
  fail "analyse of a refined log does not say where it takes its bands: $(cat analysed.txt)"
grep -q "the log holds no precipitate" run.txt && fail "the run, which has its precipitate, says it has none"

# An empty log is a run in which nothing precipitated: every measured band unmatched.
: >empty.log
"$program" analyse empty.log --measured timed.csv >empty.txt 2>empty-err.txt || fail "an empty log: $(cat empty-err.txt)"
bands=$(($(wc -l <timed.csv) - 1))
misfit empty.txt | grep -q " over $((2 * bands)) terms, measured band 1 = simulated band 1 " ||
  fail "an empty log's misfit: $(cat empty.txt)"
"$program" analyse empty.log >/dev/null 2>&1 && fail "an empty log without --measured was analysed"

# The measured files the run refuses, or warns of, in the same words.
printf 'position_m,time_s\n0.001,100\n' >one.csv
printf 'position_m,time_s\n0.001,100\n0.001,200\n0.003,900\n' >twice.csv
for measured in one.csv missing.csv twice.csv; do
  "$program" --timelimit 300 --measured "$measured" --log refused.log >/dev/null 2>run-err.txt
  run_code=$?
  "$program" analyse day.log --measured "$measured" >/dev/null 2>analysed-err.txt
  analysed_code=$?
  [ "$run_code" -eq "$analysed_code" ] || fail "$measured: exit code $analysed_code, the run's $run_code"
  [ -s run-err.txt ] && cmp -s run-err.txt analysed-err.txt ||
    fail "$measured: analyse said '$(cat analysed-err.txt)', the run '$(cat run-err.txt)'"
done
grep -q "warning: twice.csv:3: " analysed-err.txt || fail "no warning of a band measured twice"

refuse "--timelimit: the time limit of the log's run, for its misfit" analyse day.log --timelimit 86400
refuse "--timelimit: the time limit of the log's run, for its misfit" analyse --measured timed.csv --timelimit 86400
refuse "--timelimit: expected a simulated time in seconds" analyse day.log --measured timed.csv --timelimit -1
refuse "--measured: - is no file" analyse day.log --measured -
refuse "--bands: the same file as --measured" analyse day.log --measured timed.csv --bands timed.csv
grep -q "^position_m,time_s" timed.csv || fail "the measured file was overwritten"

# Without a log, the experiment's own bands and laws, and no misfit.
"$program" analyse --measured timed.csv --figure alone.svg >alone.txt 2>&1 || fail "analyse --measured alone"
grep -q "^measured: timed.csv, $bands bands" alone.txt && ! grep -q "^misfit" alone.txt ||
  fail "the experiment alone: $(cat alone.txt)"
cd / && rm -rf "$workdir"
echo "analyse LOG --measured: the runs' misfits and figures, the refusals and the experiment alone"
