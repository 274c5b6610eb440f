#!/usr/bin/env bash
# Runs the fuzz target of the band-onset log (tests/fuzz/log_fuzz.cpp), built
# with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (the
# fuzz preset), on every core for a while.
#   scripts/fuzz.sh [SECONDS [JOBS]]   fuzz (default 600 s, one job per core)
#   scripts/fuzz.sh merge              add to tests/fuzz/corpus/log the inputs
#                                      found so far that reach new code
# Inputs found go to build/fuzz/fuzz-corpus, inputs that fail a check or crash
# to build/fuzz/findings (crash-*, leak-*, timeout-*, oom-*); each one runs on
# its own as `build/fuzz/tests/fuzz/log_fuzz FILE`. Exits non-zero if any was
# found.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target log_fuzz

fuzzer=build/fuzz/tests/fuzz/log_fuzz
corpus=tests/fuzz/corpus/log
found=build/fuzz/fuzz-corpus
findings=build/fuzz/findings
mkdir -p "$found" "$findings"
export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

if [ "${1:-}" = merge ]; then
  before=$(ls "$corpus" | wc -l)
  # By the code they reach alone, not by how often they pass each branch: a
  # few inputs, not hundreds that differ only in how many lines they have.
  "$fuzzer" -merge=1 -use_counters=0 "$corpus" "$found"
  echo "the corpus had $before inputs, now $(ls "$corpus" | wc -l): commit the new ones in $corpus"
  exit 0
fi

seconds=${1:-600}
jobs=${2:-$(nproc)}
# Fork mode goes on after a finding, so that one run collects them all.
code=0
"$fuzzer" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
  -max_total_time="$seconds" -timeout=20 -dict=tests/fuzz/log.dict \
  -artifact_prefix="$findings/" "$found" "$corpus" || code=$?

shopt -s nullglob
artifacts=("$findings"/*)
if [ ${#artifacts[@]} -ne 0 ]; then
  echo "findings in $findings:" >&2
  printf '  %s\n' "${artifacts[@]}" >&2
  exit 1
fi
if [ "$code" -ne 0 ]; then
  echo "the fuzzer stopped with exit code $code and no findings" >&2
  exit "$code"
fi
echo "no findings in $seconds s on $jobs jobs"
