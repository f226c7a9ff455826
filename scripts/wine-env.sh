# Sourced: sets up the headless Wine environment and creates the prefix once.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-${TEV_WINEPREFIX:-$HOME/.cache/tevsfx/wine32}}
# Kernels without 32-bit ELF support run Wine's i386 loader through qemu.
tev_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$tev_here/enable-i386.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
