#!/usr/bin/env bash
# Silent runs extract byte-identical files and end with exit code 0: once
# with the -s switch, once with Silent=1 in the script.
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_tree "$E2E_WORK/src"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/switch.exe" "Path=$(winpath "$E2E_WORK/out-switch")" -- readme.txt docs
make_sfx "$E2E_WORK/script.exe" $'Title=Silent\r\nSilent=1\r\nPath='"$(winpath "$E2E_WORK/out-script")" -- readme.txt docs

start_sfx "$E2E_WORK" switch.exe -s
wait_sfx
[ "$code" -eq 0 ] || fail "switch.exe -s exited with $code"
same_tree "$E2E_WORK/src" "$E2E_WORK/out-switch"

start_sfx "$E2E_WORK" script.exe
wait_sfx
[ "$code" -eq 0 ] || fail "script.exe with Silent=1 exited with $code"
same_tree "$E2E_WORK/src" "$E2E_WORK/out-script"
echo "silent runs: ok"
