#!/usr/bin/env bash
# A 7-day run in the page against the same run of the native console runner,
# taken in turn: the page's time is its worker's own (from Start to the last
# step, as #status tells it), the runner's its "wall time" line. Prints each
# pair and the median of their ratios, page over runner, per threshold.
# Needs the native and the web build (scripts/run.sh web) and Chromium.
#   bench/page_bench.sh [PAIRS, default 7]
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-7}
batch=build/native/tools/batch/quorvel-batch
page=build/web/quorvel.html
for needed in "$batch" "$page"; do
  [ -e "$needed" ] || { echo "page_bench.sh: no $needed; build the native and the web preset first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for threshold in time classic; do
  : >"$work/ratios"
  for ((pair = 1; pair <= pairs; pair++)); do
    native=$("$batch" --threshold "$threshold" --log "$work/log" | awk '/^wall time:/ { print $3 }')
    web=$(/usr/bin/python3 tests/web/browser.py bench "$page?threshold=$threshold&autostart=1" --runs 1 |
      awk '/ step\)$/ { print $1 }')
    ratio=$(awk -v w="$web" -v n="$native" 'BEGIN { printf "%.3f", w / n }')
    echo "$threshold: page $web s, console runner $native s, ratio $ratio"
    echo "$ratio" >>"$work/ratios"
  done
  echo "$threshold: median ratio of $pairs pairs, page over console runner: $(median <"$work/ratios")"
done
