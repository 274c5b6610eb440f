#!/usr/bin/env bash
# Installs what is missing, builds and runs the simulation with the built-in
# start parameters. With a display ($DISPLAY) it starts the dialog program
# under Wine, in the build's own prefix; without one, with one that cannot be
# opened, with --batch or with options, the console runner quorvel-batch. The
# band-onset log ccdata_temp_result.txt is written to the folder this is
# started from. A subcommand of quorvel-batch, with its options, is passed on.
#   scripts/run.sh [--batch] [time|classic] [further quorvel-batch options]
#   scripts/run.sh analyse|sweep [their options]
# Standard output holds only the program's; the set-up and the build, and
# where the log went, are told on standard error.
# The web target builds the page build/web/quorvel.html and prints its file://
# address; with --serve it serves build/web on 127.0.0.1 only, at the port
# given (default 8000), and prints its http address, until Ctrl-C.
#   scripts/run.sh web [--serve [PORT]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = web ]; then
  usage="usage: scripts/run.sh web [--serve [PORT]]"
  serve= port=8000
  if [ "${2:-}" = --serve ]; then serve=1 port=${3:-8000}; fi
  if [ $# -gt $((serve ? 3 : 1)) ] || ! [[ $port =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "$usage" >&2
    exit 2
  fi
  # Told before the build rather than after it.
  if [ -n "$serve" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run.sh: the port $port on 127.0.0.1 is in use; name another: scripts/run.sh web --serve PORT" >&2
    exit 1
  fi
  "$root/scripts/setup.sh" web >&2
  (cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web >&2)
  echo "file://$root/build/web/quorvel.html"
  [ -n "$serve" ] || exit 0
  echo "http://127.0.0.1:$port/quorvel.html"
  exec python3 -m http.server --bind 127.0.0.1 --directory "$root/build/web" "$port" >&2
fi

console=
if [ "${1:-}" = --batch ]; then console=1; shift; fi
variant=time
command=()
case "${1:-}" in
  time|classic) variant=$1; command=(--threshold "$1"); shift ;;
  analyse|sweep) command=("$1"); shift; console=1 ;;
esac
[ -n "${DISPLAY:-}" ] || console=1
[ $# -eq 0 ] || console=1

# The value of option $1 among the arguments after it, as --NAME VALUE or --NAME=VALUE.
option_value() {
  local name=$1 value=
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      "$name") value=${2:-}; shift ;;
      "$name"=*) value=${1#*=} ;;
    esac
    shift
  done
  printf '%s' "$value"
}
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s' "$PWD/$1" ;; esac; }

if [ -z "$console" ]; then
  "$root/scripts/setup.sh" windows >&2
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "Cannot open the display \"$DISPLAY\"; running the console runner quorvel-batch instead." >&2
    console=1
  fi
fi

# What the run wrote is what is newer than this.
since=$(mktemp)
trap 'rm -f "$since"' EXIT

if [ -n "$console" ]; then
  "$root/scripts/setup.sh" >&2
  (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target quorvel-batch >&2)
  code=0
  "$root/build/native/tools/batch/quorvel-batch" "${command[@]}" "$@" || code=$?
  case ${command[0]:-run} in
    run|--threshold)
      log=$(option_value --log "$@")
      log=$(absolute "${log:-ccdata_temp_result.txt}")
      if [ -f "$log" ] && [ "$log" -nt "$since" ]; then echo "run.sh: the band-onset log is in $log" >&2; fi
      ;;
    sweep)
      out=$(option_value --out "$@")
      if [ -n "$out" ] && [ -d "$out" ] && [ -n "$(find "$out" -name ccdata_temp_result.txt -newer "$since" -print -quit)" ]; then
        echo "run.sh: the runs' band-onset logs are in $(absolute "$out")/*/ccdata_temp_result.txt" >&2
      fi
      ;;
  esac
  exit "$code"
fi

(cd "$root" && cmake --preset windows >/dev/null && cmake --build --preset windows --target "quorvel-$variant" >&2)
source "$root/scripts/wine-session.sh"
wine_prepare "$root/build/windows" >&2
trap 'wine_stop; rm -f "$since"' EXIT
trap 'exit 130' INT TERM
wine_start
wine_run "$root/build/windows/builds/quorvel-$variant.exe"
if [ -f ccdata_temp_result.txt ] && [ ccdata_temp_result.txt -nt "$since" ]; then
  echo "run.sh: the band-onset log is in $PWD/ccdata_temp_result.txt" >&2
fi
