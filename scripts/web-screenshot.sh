#!/usr/bin/env bash
# Makes docs/web-page.png: the page at the end of a classic run started from
# its address (?threshold=classic&autostart=1), the whole page as headless
# Chromium shows it in a window of 1200x900. It builds nothing: the page is
# build/web/quorvel.html as scripts/run.sh web makes it, or the one named.
# The picture is replaced only once it has been made.
#   scripts/web-screenshot.sh [page, default build/web/quorvel.html]
set -euo pipefail
usage="usage: scripts/web-screenshot.sh [page, default build/web/quorvel.html]"
if [ $# -gt 1 ]; then
  echo "$usage" >&2
  exit 2
fi
page=$(realpath -m -- "${1:-$(dirname "$0")/../build/web/quorvel.html}")
cd "$(dirname "$0")/.."
if [ ! -f "$page" ]; then
  echo "There is no page $page; scripts/run.sh web builds it." >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
code=0
/usr/bin/python3 tests/web/browser.py screenshot "$page?threshold=classic&autostart=1" "$work/web-page.png" \
  --width 1200 --height 900 >/dev/null || code=$?
if [ "$code" -eq 77 ]; then
  echo "Chromium is not installed (scripts/setup.sh tests installs it); docs/ is unchanged." >&2
  exit 1
elif [ "$code" -ne 0 ]; then
  echo "Chromium made no picture of the finished run; docs/ is unchanged." >&2
  exit 1
fi
mkdir -p docs
mv "$work/web-page.png" docs/web-page.png
echo "docs/web-page.png"
