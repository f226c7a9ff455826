# Sourced: the headless Wine environment of the project. Creates the prefix
# once and keeps a wineserver alive for a minute after the last program, so
# consecutive runs do not pay for its start each time.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEARCH=win32
export WINEPREFIX=${TEV_WINEPREFIX:-$HOME/.cache/tevsfx/wine32}
tev_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$tev_scripts/enable-i386.sh" || return 1
if [ ! -f "$WINEPREFIX/.tevsfx-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (flock 9
   if [ ! -f "$WINEPREFIX/.tevsfx-ready" ]; then
     rm -rf "$WINEPREFIX"
     DISPLAY= wineboot --init >/dev/null 2>&1
     wineserver -w
     touch "$WINEPREFIX/.tevsfx-ready"
   fi) 9>"$WINEPREFIX.lock"
fi
if wineserver -p60 >/dev/null 2>&1; then
  # A new server: start its session (the system services and the desktop)
  # from a program without our output. Started by the caller's program they
  # would inherit its stderr and keep a reader of it (ctest) waiting until
  # the server ends.
  wine hostname </dev/null >/dev/null 2>&1
fi
