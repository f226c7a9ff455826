#!/usr/bin/env bash
# Runs that end before extracting: the licence declined (exit code 255,
# nothing extracted) and a destination that cannot be entered (exit code 1).
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_tree "$E2E_WORK/src"
: >"$E2E_WORK/blocker"  # a file where the destination's parent folder should be

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/licence.exe" "License=Terms to decline
{
Nothing to accept here.
}
Path=$(winpath "$E2E_WORK/out")
" -- readme.txt docs
make_sfx "$E2E_WORK/blocked.exe" "Path=$(winpath "$E2E_WORK/blocker/sub")" -- readme.txt

start_sfx "$E2E_WORK" licence.exe
licence=$(wait_window "Terms to decline")
press "$licence" Escape
wait_sfx
[ "$code" -eq 255 ] || fail "declining the licence exited with $code"
[ ! -e "$E2E_WORK/out" ] || fail "files were extracted after the licence was declined"

start_sfx "$E2E_WORK" blocked.exe -s
box=$(wait_window "Error")
screenshot destination-not-accessible
press "$box" Return
wait_sfx
[ "$code" -eq 1 ] || fail "an inaccessible destination exited with $code"
echo "refusals: ok"
