#!/usr/bin/env bash
# The stub unpacks its own sections at start and relocates them: it still
# extracts byte for byte when loaded away from the base it was linked for,
# once at a free base it asks for and once where the loader must move it
# (the first 64 KiB are never given).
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
echo "relocated runs: ok"
