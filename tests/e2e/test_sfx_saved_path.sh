#!/usr/bin/env bash
# SavePath: the destination the user chose is remembered in the registry
# under the script's default path. A second self-extractor with the same
# Path extracts there; one with another Path does not.
source "$(dirname "$0")/e2e_lib.sh"
start_display
mkdir -p "$E2E_WORK/src"
for name in a b c; do printf '%s\r\n' "$name" >"$E2E_WORK/src/$name.txt"; done
cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/a.exe" "Title=Saved path
SavePath
Path=$(winpath "$E2E_WORK/default")" -- a.txt
make_sfx "$E2E_WORK/b.exe" "Silent=1
SavePath
Path=$(winpath "$E2E_WORK/default")" -- b.txt
make_sfx "$E2E_WORK/c.exe" "Silent=1
SavePath
Path=$(winpath "$E2E_WORK/other")" -- c.txt

start_sfx "$E2E_WORK" a.exe
dialog=$(wait_window "Saved path")
click "$dialog" 150 157 347 224  # the destination field
xdotool key --clearmodifiers End shift+Home
xdotool type --delay 20 "$(winpath "$E2E_WORK/chosen")"
screenshot saved-path-chosen
press "$dialog" Return
wait_sfx
[ "$code" -eq 0 ] || fail "a.exe exited with $code"
[ -f "$E2E_WORK/chosen/a.txt" ] || fail "a.exe did not extract into the folder typed in"

for program in b.exe c.exe; do
  start_sfx "$E2E_WORK" $program
  wait_sfx
  [ "$code" -eq 0 ] || fail "$program exited with $code"
done
[ -f "$E2E_WORK/chosen/b.txt" ] || fail "b.exe, with the same Path, did not extract into the remembered folder"
[ -f "$E2E_WORK/other/c.txt" ] || fail "c.exe, with another Path, did not extract into its own"
[ ! -e "$E2E_WORK/default" ] || fail "the default folder was used"

key='HKCU\Software\Zelvik SFX'
saved=$(bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" reg query "$key" 2>/dev/null | tr -d '\r' || true)
bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" reg delete "$key" /f >/dev/null 2>&1 || true
value_name=$(winpath "$E2E_WORK/default" | tr ':\\/' '%%%')
grep -qF "$value_name    REG_SZ    $(winpath "$E2E_WORK/chosen")" <<<"$saved" ||
  fail "the registry holds: $saved"
echo "saved path: ok"
