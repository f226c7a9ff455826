#!/usr/bin/env bash
# Where the start dialog cannot be created (no display), a silent run has
# extracted nothing and must not end with success.
source "$(dirname "$0")/e2e_lib.sh"
make_tree "$E2E_WORK/src"
cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/setup.exe" "Path=$(winpath "$E2E_WORK/out")" -- readme.txt docs
unset DISPLAY
start_sfx "$E2E_WORK" setup.exe -s
wait_sfx
[ "$code" -eq 2 ] || fail "setup.exe -s without a display exited with $code"
[ ! -e "$E2E_WORK/out" ] || fail "something was extracted"
echo "no display: ok"
