#!/usr/bin/env bash
# Makes the README's pictures from the program as it is: the classic run's
# figure and its space–time picture (docs/classic-figure.svg,
# docs/classic-kymograph.png) and a sweep's report page as headless Chromium
# shows it (docs/sweep-report.png). The pictures in docs/ are replaced only
# once all of them have been made.
#   scripts/pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  echo "usage: scripts/pictures.sh" >&2
  exit 2
fi

scripts/setup.sh tests
cmake --preset native >/dev/null
cmake --build --preset native --target quorvel-batch >/dev/null
batch=$PWD/build/native/tools/batch/quorvel-batch

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$batch" --threshold classic --quiet --log "$work/classic.log" \
  --figure "$work/classic-figure.svg" --kymograph "$work/classic-kymograph.png"

# Into a folder of the plain name that the page shows in its title.
(cd "$work" && "$batch" sweep --threshold classic --outconc 0.25,0.3,0.35,0.4,0.5 --timelimit 172800 --quiet --out runs)
# Chromium starts as root only without its sandbox.
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --user-data-dir="$work/chromium" \
  --window-size=1200,1600 --screenshot="$work/sweep-report.png" "file://$work/runs/report.html" 2>/dev/null
[ -s "$work/sweep-report.png" ] || { echo "Chromium made no picture of the report page; docs/ is unchanged." >&2; exit 1; }

mkdir -p docs
for picture in classic-figure.svg classic-kymograph.png sweep-report.png; do
  mv "$work/$picture" "docs/$picture"
  echo "docs/$picture"
done
