#!/usr/bin/env bash
# TempMode: the files go to a new TevSFX<n> folder in the system's temporary
# folder, which exists while the setup program runs and is gone when it has
# ended; two self-extractors started together get a folder each; answering
# No to the question extracts nothing and leaves every folder alone.
source "$(dirname "$0")/e2e_lib.sh"
start_display
mkdir -p "$E2E_WORK/src"
cp "$TEV_PROBE" "$E2E_WORK/src/probe.exe"
printf 'data\r\n' >"$E2E_WORK/src/data.txt"
cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/temp.exe" "Title=Temporary setup
TempMode
Setup=probe.exe" -- probe.exe data.txt
make_sfx "$E2E_WORK/ask.exe" "Title=Asking setup
TempMode=Unpack into a temporary folder?@Temporary folder
Setup=probe.exe" -- probe.exe data.txt

export TEV_PROBE_SLEEP=3000
start_sfx "$E2E_WORK" temp.exe
first=$wine_pid
start_sfx "$E2E_WORK" temp.exe
wait_sfx
second=$code
wine_pid=$first
wait_sfx
[ "$code" -eq 0 ] && [ "$second" -eq 0 ] || fail "the TempMode runs exited with $code and $second"
[ "$(probe_records)" -eq 2 ] || fail "Setup ran $(probe_records) times"
for run in 1 2; do
  folder=$(probe_value $run folder)
  [[ $folder == *\\TevSFX[0-9]* ]] || fail "Setup ran in $folder"
  [ "$(probe_value $run program)" = "$folder\\probe.exe" ] || fail "Setup ran $(probe_value $run program)"
  # Still there at the program's end: the run waited for it.
  [ "$(probe_value $run seen-at-end)" = "data.txt|probe.exe" ] ||
    [ "$(probe_value $run seen-at-end)" = "probe.exe|data.txt" ] ||
    fail "$folder held $(probe_value $run seen-at-end) at the program's end"
  [ ! -e "$(unixpath "$folder")" ] || fail "$folder was left behind"
done
[ "$(probe_value 1 folder)" != "$(probe_value 2 folder)" ] || fail "two runs shared $(probe_value 1 folder)"

temp=$(dirname "$(unixpath "$(probe_value 1 folder)")")
before=$(cd "$temp" && ls -d TevSFX* 2>/dev/null || true)
start_sfx "$E2E_WORK" ask.exe
question=$(wait_window "Temporary folder")
screenshot temp-mode-question
press "$question" n
wait_sfx
[ "$code" -eq 255 ] || fail "No to the TempMode question exited with $code"
[ "$(cd "$temp" && ls -d TevSFX* 2>/dev/null || true)" = "$before" ] || fail "the temporary folders changed after No"
[ ! -e "$E2E_WORK/data.txt" ] || fail "data.txt was extracted after No"
sleep 2
[ "$(probe_records)" -eq 2 ] || fail "Setup ran after No"
echo "temp mode: ok"
