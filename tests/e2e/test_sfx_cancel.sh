#!/usr/bin/env bash
# Silent=2: the dialog is shown with the destination disabled and the
# extraction already running. Cancel then ends the run with exit code 255
# and leaves no half-written file. The large file is random text packed
# with PPMd, which the stub takes seconds to decode wherever it runs, so the
# click lands while that file is being written.
source "$(dirname "$0")/e2e_lib.sh"
start_display
mkdir -p "$E2E_WORK/src"
printf 'first\r\n' >"$E2E_WORK/src/first.txt"
head -c $((9 << 20)) /dev/urandom | base64 -w 76 >"$E2E_WORK/src/large.bin"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/setup.exe" "Title=Running setup
Silent=2
Path=$(winpath "$E2E_WORK/out")
" -mc --ppm-order 4 -- first.txt large.bin
rm -f "$E2E_WORK/src/large.bin"

start_sfx "$E2E_WORK" setup.exe
dialog=$(wait_window "Running setup")
for _ in $(seq 600); do
  [ -e "$E2E_WORK/out/large.bin" ] && break
  sleep 0.1
done
[ -e "$E2E_WORK/out/large.bin" ] || fail "the extraction did not start by itself"
screenshot extraction-running
click "$dialog" 312 212 347 224  # Cancel
wait_sfx
[ "$code" -eq 255 ] || fail "Cancel during extraction exited with $code"
[ -e "$E2E_WORK/out/first.txt" ] || fail "first.txt was not extracted"
[ ! -e "$E2E_WORK/out/large.bin" ] || fail "a half-written large.bin was left behind"
echo "cancel: ok"
