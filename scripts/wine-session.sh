# Functions for running the Windows build's programs under Wine, in a prefix
# of the build's own (never the user's ~/.wine). Source it, then:
#   wine_prepare build/windows   creates and sets up the prefix once
#   wine_start                   starts a persistent wineserver and boots the prefix
#   wine_stop                    ends that wineserver and everything Wine started
#   wine_run PROGRAM [ARGS...]   runs a Windows program in the prefix
# wine_start before the tests makes each test's start quick; without the boot
# after it, ctest would wait for Wine's helpers, which inherit its pipes.

WINE_BIN=/usr/lib/wine

# Without address-space randomisation, as build/windows/wine-run does and for
# the same reason: without Wine's preloader, which Debian's wine64 lacks, a
# randomly placed heap now and then takes the address of the shared user data
# page, and Wine exits with code 1 before the program runs.
wine_run() {
  setarch --addr-no-randomize "$WINE_BIN/wine64" "$@"
}

wine_prepare() {
  export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
  export WINEDEBUG=-all
  [ -f "$WINEPREFIX/.quorvel-ready" ] && return 0
  echo "Creating the Wine prefix $WINEPREFIX"
  wine_run wineboot -i >/dev/null 2>&1
  # Without a window manager Wine draws frames itself, and closing a shown
  # dialog does not stall for two seconds.
  wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # Wine only uses fonts inside the prefix; without them dialogs get other metrics.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  "$WINE_BIN/wineserver" -k 2>/dev/null || true
  "$WINE_BIN/wineserver" -w 2>/dev/null || true
  touch "$WINEPREFIX/.quorvel-ready"
}

wine_start() {
  "$WINE_BIN/wineserver" -p
  wine_run wineboot >/dev/null 2>&1
}

wine_stop() {
  "$WINE_BIN/wineserver" -k 2>/dev/null || true
  "$WINE_BIN/wineserver" -w 2>/dev/null || true
}
