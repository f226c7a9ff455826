#!/usr/bin/env bash
# A damaged entry: the log shows the error, the summary box names corrupt
# files, Install reads "Close", the broken file is not left behind, the
# others are extracted, and the exit code is 3.
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_damage_sources "$E2E_WORK/src"
cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/setup.exe" "Path=$(winpath "$E2E_WORK/out")" -m0 -- good.txt bad.txt
damage_stored_data "$E2E_WORK/setup.exe"

start_sfx "$E2E_WORK" setup.exe -s
box=$(wait_window "Error")
screenshot damaged-summary
press "$box" Return
wait_gone "$box"
dialog=$(xdotool search --onlyvisible --name "self-extracting archive" | head -1)
[ -n "$dialog" ] || fail "the start dialog is not shown after the error"
press "$dialog" ctrl+End  # no selection over the bold red line
sleep 2
screenshot damaged-log
press "$dialog" Return  # Install, now "Close"
wait_sfx
[ "$code" -eq 3 ] || fail "a damaged entry exited with $code"
cmp -s "$E2E_WORK/src/good.txt" "$E2E_WORK/out/good.txt" || fail "good.txt was not extracted"
[ ! -e "$E2E_WORK/out/bad.txt" ] || fail "the damaged file was left behind"
echo "damaged entry: ok"
