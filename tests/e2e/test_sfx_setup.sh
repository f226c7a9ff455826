#!/usr/bin/env bash
# Programs the script starts: Setup after extraction, with the
# self-extractor's own arguments after its own, also from a quoted path with
# spaces; Presetup before extraction, waited for, and skipped when missing.
source "$(dirname "$0")/e2e_lib.sh"
start_display
mkdir -p "$E2E_WORK/src/My Tools"
cp "$TEV_PROBE" "$E2E_WORK/src/probe.exe"
cp "$TEV_PROBE" "$E2E_WORK/src/My Tools/probe.exe"
printf 'data\r\n' >"$E2E_WORK/src/data.txt"
cd "$E2E_WORK/src"

make_sfx "$E2E_WORK/tail.exe" "Silent=1
Path=$(winpath "$E2E_WORK/out-tail")
Setup=probe.exe /s" -- probe.exe data.txt
make_sfx "$E2E_WORK/quoted.exe" "Path=$(winpath "$E2E_WORK/out-quoted")
Setup=\"My Tools\\probe.exe\" -a" -- "My Tools" data.txt
make_sfx "$E2E_WORK/pre.exe" "Silent=1
Path=$(winpath "$E2E_WORK/out-pre")
Presetup=missing-program /q
Presetup=$(winpath "$TEV_PROBE") -p" -- data.txt

start_sfx "$E2E_WORK" tail.exe /x
wait_sfx
[ "$code" -eq 0 ] || fail "tail.exe exited with $code"
wait_probe_records 1
command=$(probe_value 1 command)
[[ $command == *"probe.exe"*" /s /x" ]] || fail "Setup got the command line: $command"
[ "$(probe_value 1 program)" = "$(winpath "$E2E_WORK/out-tail/probe.exe")" ] || fail "Setup ran $(probe_value 1 program)"
[ "$(probe_value 1 folder)" = "$(winpath "$E2E_WORK/out-tail")" ] || fail "Setup ran in $(probe_value 1 folder)"
[[ "|$(probe_value 1 seen)|" == *"|data.txt|"* ]] || fail "Setup ran before the extraction"

start_sfx "$E2E_WORK" quoted.exe -s
wait_sfx
[ "$code" -eq 0 ] || fail "quoted.exe -s exited with $code"
wait_probe_records 2
[ "$(probe_value 2 program)" = "$(winpath "$E2E_WORK/out-quoted/My Tools/probe.exe")" ] ||
  fail "the quoted Setup ran $(probe_value 2 program)"
command=$(probe_value 2 command)
[[ $command == *"-a -s" ]] || fail "the quoted Setup got the command line: $command"

TEV_PROBE_SLEEP=3000 start_sfx "$E2E_WORK" pre.exe
wait_sfx
[ "$code" -eq 0 ] || fail "pre.exe exited with $code"
[ "$(probe_records)" -eq 3 ] || fail "Presetup ran $(( $(probe_records) - 2 )) times"
[ "$(probe_value 3 folder)" = "$(winpath "$E2E_WORK/out-pre")" ] || fail "Presetup ran in $(probe_value 3 folder)"
[[ $(probe_value 3 command) == *" -p" ]] || fail "Presetup got the command line: $(probe_value 3 command)"
[ -z "$(probe_value 3 seen-at-end)" ] || fail "the extraction began while Presetup ran: $(probe_value 3 seen-at-end)"
[ -f "$E2E_WORK/out-pre/data.txt" ] || fail "pre.exe extracted nothing"
echo "setup programs: ok"
