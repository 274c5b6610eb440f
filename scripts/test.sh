#!/usr/bin/env bash
# Installs what is missing, builds the given configurations (all of them by
# default) and runs their tests: natively at -O2 and -O0, under ThreadSanitizer
# and AddressSanitizer + UndefinedBehaviorSanitizer, with clang and libFuzzer
# (the fuzz target on its corpus, everything else under ASan + UBSan too), and
# the Windows build under Wine on a virtual X display, and the web build's
# model under node and its page in headless Chromium. Exits non-zero if any
# build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=(native native-O0 tsan asan fuzz windows web)
usage() {
  cat <<USAGE
usage: scripts/test.sh [PRESET...]
Builds and tests the given presets, in this order, all of them unless told:
  native     Linux, -O2
  native-O0  Linux, -O0
  tsan       Linux, ThreadSanitizer
  asan       Linux, AddressSanitizer + UndefinedBehaviorSanitizer
  fuzz       Linux, clang with libFuzzer, ASan + UBSan
  windows    Windows (mingw-w64), the tests under Wine on a virtual display
  web        WebAssembly (emscripten), the tests under node and in headless Chromium
USAGE
}

chosen=()
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
  esac
  if [[ ! " ${presets[*]} " =~ " $arg " ]]; then
    echo "scripts/test.sh: unknown preset '$arg'" >&2
    usage >&2
    exit 2
  fi
done
for preset in "${presets[@]}"; do
  [ $# -eq 0 ] || [[ " $* " =~ " $preset " ]] && chosen+=("$preset")
done

# Only the tools the chosen presets need; every Linux preset runs the tests
# that drive Chromium, GNU parallel and Slurm.
groups=()
[[ " ${chosen[*]} " =~ " fuzz " ]] && groups+=(fuzz)
[[ " ${chosen[*]} " =~ " windows " ]] && groups+=(windows)
[[ " ${chosen[*]} " =~ " web " ]] && groups+=(web)
[[ " ${chosen[*]} " != " windows " ]] && groups+=(tests)
scripts/setup.sh "${groups[@]}"

failed=()
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}
run_tests() {
  echo "=== tests: $1"
  ctest --preset "$1" -j "$(nproc)" || failed+=("$1")
}

for preset in "${chosen[@]}"; do
  echo "=== build: $preset"
  build "$preset" || { failed+=("$preset build"); continue; }
  [ "$preset" = windows ] || run_tests "$preset"
done

if [[ " ${chosen[*]} " =~ " windows " ]] && [[ ! " ${failed[*]} " =~ " windows build " ]]; then
  echo "=== tests: windows (under Wine)"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    source scripts/wine-session.sh
    wine_prepare build/windows
    trap wine_stop EXIT
    wine_start
    ctest --preset windows -j "$(nproc)"
  ' || failed+=(windows)
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "All builds and tests passed: ${chosen[*]}."
