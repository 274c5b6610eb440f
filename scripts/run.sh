#!/usr/bin/env bash
# Installs what is missing, builds and runs the simulation with the built-in
# start parameters. With a display ($DISPLAY) it starts the dialog program
# under Wine, in the build's own prefix; without one, with one that cannot be
# opened, or with --batch, the console runner. The band-onset log ccdata_temp_result.txt is written to the
# folder this is started from.
#   scripts/run.sh [--batch] [time|classic] [further quorvel-batch options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

console=
if [ "${1:-}" = --batch ]; then console=1; shift; fi
variant=time
case "${1:-}" in time|classic) variant=$1; shift ;; esac
[ -n "${DISPLAY:-}" ] || console=1
[ $# -eq 0 ] || console=1

if [ -z "$console" ]; then
  "$root/scripts/setup.sh" all
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "Cannot open the display \"$DISPLAY\"; running the console runner quorvel-batch instead." >&2
    console=1
  fi
fi

if [ -n "$console" ]; then
  "$root/scripts/setup.sh"
  (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target quorvel-batch)
  exec "$root/build/native/tools/batch/quorvel-batch" --threshold "$variant" "$@"
fi

(cd "$root" && cmake --preset windows >/dev/null && cmake --build --preset windows --target "quorvel-$variant")
source "$root/scripts/wine-session.sh"
wine_prepare "$root/build/windows"
trap wine_stop EXIT
trap 'exit 130' INT TERM
wine_start
wine_run "$root/build/windows/builds/quorvel-$variant.exe"
