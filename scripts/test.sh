#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# natively at -O2 and -O0, under ThreadSanitizer and AddressSanitizer +
# UndefinedBehaviorSanitizer, with clang and libFuzzer (the fuzz target on its
# corpus, everything else under ASan + UBSan too), and the Windows build under
# Wine on a virtual X display. Exits non-zero if any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh all

failed=()
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}
run_tests() {
  echo "=== tests: $1"
  ctest --preset "$1" -j "$(nproc)" || failed+=("$1")
}

for preset in native native-O0 tsan asan fuzz windows; do
  echo "=== build: $preset"
  build "$preset" || { failed+=("$preset build"); continue; }
  [ "$preset" = windows ] || run_tests "$preset"
done

if [ -d build/windows ] && [[ ! " ${failed[*]} " =~ " windows build " ]]; then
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
echo "All builds and tests passed."
