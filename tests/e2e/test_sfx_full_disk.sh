#!/usr/bin/env bash
# A destination on a full disk (a small tmpfs, mounted when running as
# root): the write error asks Retry or Cancel; Cancel ends the run with
# exit code 5, the file being written removed and nothing after it extracted.
# Once under a large file, written as it decodes, and once under small ones,
# finished on the stub's second thread.
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/../full_disk_lib.sh"
mkdir -p "$E2E_WORK/src/in" "$E2E_WORK/disk"
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=256k tmpfs "$E2E_WORK/disk" 2>/dev/null; then
  echo "SKIP: a full disk needs root to mount a small tmpfs"
  exit 0
fi
trap 'umount -l "$E2E_WORK/disk" 2>/dev/null; e2e_cleanup' EXIT
start_display
printf 'small file\r\n' >"$E2E_WORK/src/in/a-small.txt"
head -c 400000 /dev/urandom >"$E2E_WORK/src/in/b-large.bin"
printf 'after\r\n' >"$E2E_WORK/src/in/c-after.txt"
make_small_files "$E2E_WORK/src/small"

# cancel_on_full_disk FOLDER SHOT: extracts FOLDER onto the full disk and
# cancels the write error's question.
cancel_on_full_disk() {
  cd "$E2E_WORK/src"
  make_sfx "$E2E_WORK/setup.exe" "Path=$(winpath "$E2E_WORK/disk")" -m0 -- "$1"
  start_sfx "$E2E_WORK" setup.exe -s
  box=$(wait_window "Error")
  screenshot "$2"
  press "$box" Escape  # Cancel
  wait_gone "$box"
  # The run ends through its fatal path: the log stays shown until Close,
  # which has the focus, so Return closes it.
  for _ in $(seq 60); do
    kill -0 "$wine_pid" 2>/dev/null || break
    if id=$(xdotool search --onlyvisible --name "self-extracting archive" 2>/dev/null | head -1) && [ -n "$id" ]; then
      press "$id" Return
    fi
    sleep 1
  done
  kill -0 "$wine_pid" 2>/dev/null && fail "Return on Close did not end the run after the write error"
  wait_sfx
  [ "$code" -eq 5 ] || fail "Cancel on a full disk ($1) exited with $code"
}

cancel_on_full_disk in full-disk-question
[ -f "$E2E_WORK/disk/in/a-small.txt" ] || fail "the file before the full disk is missing"
[ ! -e "$E2E_WORK/disk/in/b-large.bin" ] || fail "the half-written file was left on the full disk"
[ ! -e "$E2E_WORK/disk/in/c-after.txt" ] || fail "extraction went on after Cancel"
rm -rf "$E2E_WORK/disk/in"

cancel_on_full_disk small full-disk-small-files
check_cut_at_full_disk "$E2E_WORK/src/small" "$E2E_WORK/disk/small"
echo "full disk: ok"
