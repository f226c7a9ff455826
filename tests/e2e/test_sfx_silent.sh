#!/usr/bin/env bash
# Silent runs extract byte-identical files and end with exit code 0: once
# with the -s switch (a real executable in the tree, filtered as x86 code),
# once with Silent=1 in the script (packed with PPMd, solid). Neither shows
# its dialog, not even for a moment at the end.
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_tree "$E2E_WORK/src"
cp "$TEV_STUB" "$E2E_WORK/src/docs/program.exe"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/switch.exe" "Path=$(winpath "$E2E_WORK/out-switch")" -m3 -- readme.txt docs
make_sfx "$E2E_WORK/script.exe" $'Title=Silent\r\nSilent=1\r\nPath='"$(winpath "$E2E_WORK/out-script")" \
  -mc -s -- readme.txt docs

# wait_unseen: waits for the program, failing if its dialog becomes visible.
wait_unseen() {
  while kill -0 "$wine_pid" 2>/dev/null; do
    if xdotool search --onlyvisible --name "self-extracting archive|^Silent\$" 2>/dev/null | grep -q .; then
      fail "a silent run showed its dialog"
    fi
    sleep 0.2
  done
  wait_sfx
}

start_sfx "$E2E_WORK" switch.exe -s
wait_unseen
[ "$code" -eq 0 ] || fail "switch.exe -s exited with $code"
same_tree "$E2E_WORK/src" "$E2E_WORK/out-switch"

start_sfx "$E2E_WORK" script.exe
wait_unseen
[ "$code" -eq 0 ] || fail "script.exe with Silent=1 exited with $code"
same_tree "$E2E_WORK/src" "$E2E_WORK/out-script"
echo "silent runs: ok"
