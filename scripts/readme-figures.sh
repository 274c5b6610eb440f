#!/usr/bin/env bash
# Measures the figures of docs/speed.md on this machine and
# prints them as Markdown, dated and with the processor named: the step
# kernels, a 7-day run against the step written out literally, refinement
# and threads, a sweep's efficiency, the valid-range check's and the
# snapshots' cost, and the programs' sizes.
#   scripts/readme-figures.sh [--long]   (--long adds R = 4: some minutes more)
# Timings are the median of runs taken in turn, A B A B ..., ratios pair by
# pair, so that a machine whose speed drifts still compares like with like.
# A busy machine moves them: the load average is printed with them.
set -euo pipefail
cd "$(dirname "$0")/.."

long=false
[ "${1:-}" = "--long" ] && long=true

scripts/setup.sh >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native --target quorvel-batch step_bench week_run split_bench sweep_bench snapshot_bench >/dev/null
bench=build/native/bench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }
# Seconds the command takes, its output thrown away.
seconds() {
  local start
  start=$(now)
  "$@" >/dev/null 2>&1
  echo "$(now) - $start" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# PAIRS times A and B in turn: "median-of-A median-of-B median-of-A/B".
paired() {
  local pairs=$1 a=$2 b=$3 ta tb
  : >"$scratch/a" && : >"$scratch/b" && : >"$scratch/r"
  for ((i = 0; i < pairs; i++)); do
    ta=$(seconds bash -c "$a")
    tb=$(seconds bash -c "$b")
    echo "$ta" >>"$scratch/a" && echo "$tb" >>"$scratch/b" && echo "$ta / $tb" | bc -l >>"$scratch/r"
  done
  echo "$(median <"$scratch/a") $(median <"$scratch/b") $(median <"$scratch/r")"
}
fmt() { printf "%.${2:-2}f" "$1"; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') by \`scripts/readme-figures.sh\` on $cpu," \
  "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start."
echo

echo "| step kernel | per step of the built-in column |"
echo "|---|---|"
"$bench/step_bench" --benchmark_filter='BM_Step<ClassicThreshold>' --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR > 1 && $1 ~ /BM_Step/ {gsub(/"/, "", $0); if (!seen[$8]++) printf "| %s | %.2f µs |\n", $8, $4 / 1000}'
echo

echo "| 7-day run | the literal step | the fastest kernel | ratio |"
echo "|---|---|---|---|"
for threshold in time classic; do
  read -r fast literal ratio < <(paired 7 "$bench/week_run fastest $threshold $scratch/f.log" \
    "$bench/week_run literal $threshold $scratch/l.log")
  echo "| $threshold threshold | $(fmt "$literal") s | $(fmt "$fast") s | $(fmt "$ratio" 3)× |"
done
echo

refinements=(1 2)
$long && refinements+=(4)
echo "| 7-day classic run | 1 thread | 2 threads | 4 threads |"
echo "|---|---|---|---|"
for r in "${refinements[@]}"; do
  pairs=5
  [ "$r" = 4 ] && pairs=1
  read -r two one ratio2 < <(paired $pairs "$bench/split_bench $r 2" "$bench/split_bench $r 1")
  read -r four _ ratio4 < <(paired $pairs "$bench/split_bench $r 4" "$bench/split_bench $r 1")
  echo "| R = $r | $(fmt "$one") s | $(fmt "$two") s ($(fmt "$ratio2")×) | $(fmt "$four") s ($(fmt "$ratio4")×) |"
done
echo

cores=$(nproc)
echo "A sweep's throughput (\`sweep_bench $cores 2 86400\`, one-day classic runs):"
echo
"$bench/sweep_bench" "$cores" 2 86400 | sed 's/^/    /'
echo

check=$("$bench/step_bench" --benchmark_filter='BM_ValidityCheck' --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR > 1 && $1 ~ /BM_ValidityCheck/ {print $4 / 1000}')
echo "The valid-range check: $(fmt "$check") µs a check, made every 48 steps after the first 10 minutes."
echo
echo "Snapshots every 600 s of a one-day run (\`snapshot_bench 5 86400 600\`):"
echo
"$bench/snapshot_bench" 5 86400 600 | sed 's/^/    /'
echo

echo "| file of the build (the zip holds the programs stripped) | size |"
echo "|---|---|"
for program in build/native/tools/batch/quorvel-batch build/windows/builds/quorvel-*.exe \
  build/windows/tools/batch/quorvel-batch.exe build/windows/*.zip; do
  [ -f "$program" ] && echo "| \`${program#build/}\` | $(($(stat -c %s "$program") / 1024)) KiB |"
done
exit 0
