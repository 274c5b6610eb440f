#!/usr/bin/env bash
# One run on 1 thread against the same run on 2, 4 and 8, in turn, on an idle
# machine (as idle as it is: the load is printed) and with one busy process
# per core started beside it. Each figure is the median over PAIRS pairs of
# the wall time on N threads over the wall time on one, as quorvel-batch's
# "wall time" line tells them: below 1 the threads help, above 1 they hurt.
# The logs of every run must be the same bytes.
#   bench/threads_bench.sh [PAIRS, default 5] [REFINE, default 2] [DAYS, default 2]
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-5}
refine=${2:-2}
days=${3:-2}
batch=build/native/tools/batch/quorvel-batch
[ -x "$batch" ] || { echo "threads_bench.sh: no $batch; build the native preset first" >&2; exit 2; }
cores=$(nproc)
work=$(mktemp -d)
busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

wall() {
  "$batch" --threshold classic --refine "$refine" --timelimit $((days * 86400)) --threads "$1" \
    --log "$work/log-$1" | awk '/^wall time:/ { print $3 }'
}

table() {
  local load=$1
  local row="$load (load $(cut -d' ' -f1 /proc/loadavg))"
  local one_total=0
  for threads in 2 4 8; do
    : >"$work/ratios"
    for ((pair = 1; pair <= pairs; pair++)); do
      one=$(wall 1)
      many=$(wall "$threads")
      cmp -s "$work/log-1" "$work/log-$threads" || { echo "threads_bench.sh: the logs of 1 and $threads threads differ" >&2; exit 1; }
      awk -v m="$many" -v o="$one" 'BEGIN { printf "%.3f\n", m / o }' >>"$work/ratios"
      one_total=$(awk -v t="$one_total" -v o="$one" 'BEGIN { print t + o }')
    done
    row="$row | $(median <"$work/ratios")"
  done
  echo "$row | $(awk -v t="$one_total" -v n=$((3 * pairs)) 'BEGIN { printf "%.2f s", t / n }')"
}

echo "--refine $refine, $days days, classic threshold, $cores cores; N threads' wall time over 1 thread's, median of $pairs pairs"
echo "machine | 2 threads | 4 threads | 8 threads | 1 thread's time"
table "idle"
for ((c = 0; c < cores; c++)); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
sleep 2
table "one busy process per core"
stop_busy
