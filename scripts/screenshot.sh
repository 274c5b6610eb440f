#!/usr/bin/env bash
# Makes docs/quorvel-time.png: quorvel-time under Wine on a virtual X display,
# a moment after Start (a whole run takes well under a second), driven and
# captured by the end-to-end test's driver.
# The picture is replaced only once the whole drive has passed.
#   scripts/screenshot.sh [milliseconds after Start, default 300]
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/screenshot.sh [milliseconds after Start, default 300]"
if [ $# -gt 1 ] || { [ $# -eq 1 ] && ! [[ $1 =~ ^[0-9]{1,7}$ ]]; }; then
  echo "$usage" >&2
  exit 2
fi
after=${1:-300}

scripts/setup.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target quorvel-time quorvel-batch drive_program
mkdir -p docs
shot=build/windows/quorvel-time.png
rm -f "$shot"
caption=$(sed -n 's/^#define QUORVEL_CAPTION "\(.*\)"$/\1/p' builds/time/variant.h)
if ! xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  source scripts/wine-session.sh
  wine_prepare build/windows
  trap wine_stop EXIT
  wine_start
  build/windows/wine-run build/windows/tests/app/drive_program.exe build/windows/builds/quorvel-time.exe "$1" \
    build/windows/tools/batch/quorvel-batch.exe time build/windows/screenshot-run --screenshot "$3" "$2"
' screenshot "$caption" "$after" "$shot"; then
  rm -f "$shot"
  echo "The drive of quorvel-time failed; docs/quorvel-time.png is unchanged." >&2
  exit 1
fi
mv "$shot" docs/quorvel-time.png
echo "docs/quorvel-time.png"
