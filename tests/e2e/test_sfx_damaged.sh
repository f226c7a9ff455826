#!/usr/bin/env bash
# A damaged entry: the log shows the error, the summary box names corrupt
# files, Install reads "Close", the broken file is not left behind, the
# others are extracted, and the exit code is 3.
source "$(dirname "$0")/e2e_lib.sh"
start_display
mkdir -p "$E2E_WORK/src"
printf 'intact file\r\n' >"$E2E_WORK/src/good.txt"
{ printf 'DAMAGE-HERE'; seq 1 2000; } >"$E2E_WORK/src/bad.txt"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/setup.exe" "Path=$(winpath "$E2E_WORK/out")" -m0 -- good.txt bad.txt
# Stored data appears as written: change one byte of it.
offset=$(LC_ALL=C grep -obUa 'DAMAGE-HERE' "$E2E_WORK/setup.exe" | head -1 | cut -d: -f1)
[ -n "$offset" ] || fail "the stored data was not found in setup.exe"
printf 'd' | dd of="$E2E_WORK/setup.exe" bs=1 seek="$offset" conv=notrunc status=none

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
