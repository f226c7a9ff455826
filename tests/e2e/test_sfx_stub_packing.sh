#!/usr/bin/env bash
# The stub unpacks its own sections at start and relocates them. It still
# extracts byte for byte when loaded away from the base it was linked for,
# once at a free base it asks for and once where the loader must move it
# (the first 64 KiB are never given); and a damaged stub says so and ends
# with code 2 instead of running what it unpacked.
source "$(dirname "$0")/e2e_lib.sh"
: "${TEV_REBASE:?}"
start_display
make_tree "$E2E_WORK/src"
cd "$E2E_WORK/src"

for base in 00800000 00010000; do
  "$TEV_REBASE" "$TEV_STUB" "$E2E_WORK/stub-$base.exe" "$base" || fail "cannot rebase the stub to $base"
  TEV_STUB="$E2E_WORK/stub-$base.exe" make_sfx "$E2E_WORK/setup-$base.exe" "Path=$(winpath "$E2E_WORK/out-$base")" -- readme.txt docs
  start_sfx "$E2E_WORK" "setup-$base.exe" -s
  wait_sfx
  [ "$code" -eq 0 ] || fail "the stub based at $base exited with $code"
  same_tree "$E2E_WORK/src" "$E2E_WORK/out-$base"
done

# One byte of the packed code changed, past the payload's header.
payload=$(i686-w64-mingw32-objdump -h "$TEV_STUB" | awk '$2 == ".packed" { print $6 }')
[ -n "$payload" ] || fail "the stub has no .packed section"
at=$(( 16#$payload + 1000 ))
byte=$(od -An -tu1 -j "$at" -N1 "$TEV_STUB" | tr -d ' ')
cp "$TEV_STUB" "$E2E_WORK/damaged-stub.exe"
printf "\\x$(printf %02x $(( byte ^ 0x55 )))" | dd of="$E2E_WORK/damaged-stub.exe" bs=1 seek="$at" conv=notrunc status=none
TEV_STUB="$E2E_WORK/damaged-stub.exe" make_sfx "$E2E_WORK/damaged.exe" "Path=$(winpath "$E2E_WORK/out-damaged")" -- readme.txt
start_sfx "$E2E_WORK" damaged.exe -s
box=$(wait_window "Error")
screenshot damaged-stub
press "$box" Return
wait_sfx
[ "$code" -eq 2 ] || fail "the damaged stub exited with $code"
[ ! -e "$E2E_WORK/out-damaged" ] || fail "the damaged stub extracted"
echo "stub packing: ok"
