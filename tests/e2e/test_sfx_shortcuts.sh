#!/usr/bin/env bash
# Shortcut, after extraction: one of each kind (programs, start menu,
# startup, desktop) in a folder of its own below the kind's special folder,
# read back through the shell link object: target, arguments, working
# folder, description and icon, and the link names' rules.
source "$(dirname "$0")/e2e_lib.sh"
# The shell would also copy each shortcut into the host's desktop menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
start_display
out=$E2E_WORK/out
mkdir -p "$E2E_WORK/src"
cp "$TEV_PROBE" "$E2E_WORK/src/app.exe"
group="TevE2E-${E2E_WORK##*.}"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/links.exe" "Silent=1
Path=$(winpath "$out")
Shortcut=P, app.exe -x, $group, Programs link, My App, app.exe
Shortcut=S, \"\"\"app.exe\"\" /y\", $group, , Start.lnk
Shortcut=T, app.exe, $group\\Sub
Shortcut=D, app.exe/z, $group, , Desk" -- app.exe
start_sfx "$E2E_WORK" links.exe
wait_sfx
[ "$code" -eq 0 ] || fail "links.exe exited with $code"

# CSIDL_PROGRAMS 2, CSIDL_STARTMENU 11, CSIDL_STARTUP 7, CSIDL_DESKTOPDIRECTORY 16
bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" "$TEV_PROBE" --take-link 2 "$group\\My App.lnk" 11 "$group\\Start.lnk" \
  7 "$group\\Sub\\app.exe.lnk" 16 "$group\\Desk.lnk" >/dev/null 2>&1 || fail "not every shortcut could be read"
[ "$(probe_records)" -eq 4 ] || fail "read $(probe_records) shortcuts"
target=$(winpath "$out")\\app.exe
check() {  # RECORD NAME EXPECTED
  [ "$(probe_value "$1" "$2")" = "$3" ] || fail "shortcut $1 ($(probe_value "$1" link)): $2 is \"$(probe_value "$1" "$2")\", not \"$3\""
}
for record in 1 2 3 4; do
  check $record target "$target"
  check $record workdir "$(winpath "$out")"
done
check 1 arguments "-x"
check 1 description "Programs link"
check 1 icon "app.exe"
check 2 arguments " /y"
check 2 description ""
check 3 arguments ""
check 4 arguments "/z"
echo "shortcuts: ok"
