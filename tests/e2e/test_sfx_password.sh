#!/usr/bin/env bash
# An encrypted archive: the password typed into the password dialog
# extracts every file.
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_tree "$E2E_WORK/src"
cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/secret.exe" "Path=$(winpath "$E2E_WORK/out")" -p 'open sesame' -- readme.txt docs

start_sfx "$E2E_WORK" secret.exe -s
prompt=$(wait_window "Enter password")
screenshot password-dialog
xdotool windowfocus --sync "$prompt" 2>/dev/null || true
xdotool type --delay 50 'open sesame'
press "$prompt" Return
wait_sfx
[ "$code" -eq 0 ] || fail "the encrypted archive exited with $code"
same_tree "$E2E_WORK/src" "$E2E_WORK/out"
echo "password: ok"
