#!/usr/bin/env bash
# Delete, before extraction: a wildcard mask (read-only files too), a folder
# with everything in it, and programs in use, which move aside to the first
# free name.N.tmp and are marked for deletion at the next restart. A moved
# entry is not taken up again by the same mask.
source "$(dirname "$0")/e2e_lib.sh"
start_display
out=$E2E_WORK/out
mkdir -p "$E2E_WORK/src" "$out/oldfolder/deep"
printf 'data\r\n' >"$E2E_WORK/src/data.txt"
for name in old1.log old2.LOG readonly.log keep.txt oldfolder/deep/file; do printf 'old\r\n' >"$out/$name"; done
chmod a-w "$out/readonly.log"
printf 'older\r\n' >"$out/held.exe.0.tmp"
cp "$TEV_PROBE" "$out/held.exe"
cp "$TEV_PROBE" "$out/busy.exe"

holders=()
for program in held.exe busy.exe; do
  (cd "$out" && TEV_PROBE_SLEEP=600000 exec bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" "$program") >/dev/null 2>&1 &
  holders+=($!)
done
running() { cat "$PROBE_LOG" 2>/dev/null | grep -c '^running=' || true; }
for _ in $(seq 60); do
  [ "$(running)" -ge 2 ] && break
  sleep 1
done
[ "$(running)" -ge 2 ] || fail "the programs in use did not start"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/delete.exe" "Silent=1
Path=$(winpath "$out")
Delete=*.log
Delete=oldfolder
Delete=held.exe
Delete=busy*" -- data.txt
start_sfx "$E2E_WORK" delete.exe
wait_sfx
[ "$code" -eq 0 ] || fail "delete.exe exited with $code"
left=$(cd "$out" && ls | tr '\n' ' ')
[ "$left" = "busy.exe.0.tmp data.txt held.exe.0.tmp held.exe.1.tmp keep.txt " ] || fail "left in the destination: $left"
cmp -s "$TEV_PROBE" "$out/held.exe.1.tmp" || fail "held.exe.1.tmp is not the program in use"
[ "$(cat "$out/held.exe.0.tmp")" = $'older\r' ] || fail "held.exe.0.tmp was changed"

session='HKLM\System\CurrentControlSet\Control\Session Manager'
pending=$(bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" reg query "$session" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' || true)
bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" reg delete "$session" /v PendingFileRenameOperations /f >/dev/null 2>&1 || true
[[ $pending == *"held.exe.1.tmp"* && $pending == *"busy.exe.0.tmp"* ]] || fail "not marked for deletion at restart: $pending"
kill "${holders[@]}" 2>/dev/null || true
echo "delete: ok"
