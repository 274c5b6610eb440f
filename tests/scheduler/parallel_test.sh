#!/usr/bin/env bash
# docs/clusters.md's GNU parallel recipe, as written but for a small grid: parallel
# makes every run from the emitted commands, the plain command after it
# only sums them up, and the result is that of a plain sweep.
#   parallel_test.sh <quorvel-batch> <docs/clusters.md> <work folder>
set -u
source "$(dirname "$0")/recipe.sh"
program=$1 readme=$2 workdir=$3

parallel --version 2>/dev/null | grep -q '^GNU parallel' ||
  skip "GNU parallel is not installed (scripts/setup.sh tests installs it)"

script=$(recipe "$readme" parallel) || exit 1
recipe_grid "$script" >/dev/null
out=$(recipe_out "$script")
enter_workdir "$program" "$workdir"
# parallel keeps its temporary files under its home, by default in ~/.parallel.
export PARALLEL_HOME="$workdir/parallel-home"
shrunk "$script" >recipe.sh
bash -e -o pipefail recipe.sh >stdout.txt 2>stderr.txt ||
  fail "the recipe failed: $(cat recipe.sh stdout.txt stderr.txt)"

for k in $(seq 1 "$small_runs"); do
  grep -q "^run $k of $small_runs done: " stdout.txt || fail "parallel did not make run $k: $(cat stdout.txt)"
done
grep -q "^runs: $small_runs in \"$out\", 0 run now, $small_runs complete already$" stdout.txt ||
  fail "the summary step did not find every run complete: $(cat stdout.txt)"
compare_with_plain_sweep "$out"
cd / && rm -rf "$workdir"
echo "GNU parallel made the $small_runs runs; their summary is the plain sweep's"
