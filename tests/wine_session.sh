#!/usr/bin/env bash
# Whether the Windows build's tests can run: its Wine prefix prepared, a
# persistent wineserver of that prefix running and a display that opens, as
# scripts/test.sh sets them up. Without them each test fails or hangs in a
# way of its own; this says once why, and the others wait for it.
#   wine_session.sh <the build's Wine prefix>
prefix=$1

# A running wineserver holds a POSIX lock on the lock file of its server
# folder, /tmp/[.]wine-*/server-<device>-<inode of the prefix> (hexadecimal).
server_runs() {
  local dev ino dir lock_dev lock_ino
  read -r dev ino < <(stat -c '%d %i' "$prefix") || return 1
  for dir in /tmp/.wine-"$(id -u)"/server-* /tmp/wine-*/server-*; do
    [ "${dir##*/}" = "$(printf 'server-%x-%x' "$dev" "$ino")" ] && [ -S "$dir/socket" ] || continue
    read -r lock_dev lock_ino < <(stat -c '%d %i' "$dir/lock") || continue
    local id
    id=$(printf '%02x:%02x:%d' $(((lock_dev >> 8) & 0xfff)) $(((lock_dev & 0xff) | ((lock_dev >> 12) & 0xfff00))) "$lock_ino")
    grep -q " POSIX .* $id " /proc/locks && return 0
  done
  return 1
}

missing=
if [ ! -f "$prefix/.quorvel-ready" ]; then
  missing="the Wine prefix $prefix is not prepared"
elif ! server_runs; then
  missing="no wineserver runs for the Wine prefix $prefix"
elif [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  missing="no display can be opened"
fi
if [ -n "$missing" ]; then
  echo "The Windows tests need the project's Wine session, and $missing: run them with scripts/test.sh windows (a virtual display, the session, ctest --preset windows)" >&2
  exit 1
fi
echo "ok: the Wine session of $prefix runs, on display $DISPLAY"
