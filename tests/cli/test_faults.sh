#!/bin/bash
# Faults during tev x: a disk that fills up (a small tmpfs, mounted when
# running as root) under a large file and under small ones, and a volume
# that is gone when the extraction needs it.
# Each ends with its exit code and no half-written file.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"
source "$(dirname "$0")/../full_disk_lib.sh"

cd "$work"
mkdir in
printf 'small file\n' >in/a-small.txt
head -c 400000 /dev/urandom >in/b-large.bin
printf 'after\n' >in/c-after.txt
expect_code 0 "tev a" "$TEV" a -m0 full.tev in

# The write fails, the question (no terminal: No) cancels: code 5, the
# file being written removed, nothing after it extracted.
mkdir disk
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=256k tmpfs disk 2>/dev/null; then
  echo "SKIP: a full disk needs root to mount a small tmpfs"
else
  expect_code 5 "tev x onto a full disk" "$TEV" x full.tev disk
  expect_text err "Write error in the file" "the Retry question"
  [ -f disk/in/a-small.txt ] || fail "the file before the full disk is missing"
  [ ! -e disk/in/b-large.bin ] || fail "the half-written file was left on the full disk"
  [ ! -e disk/in/c-after.txt ] || fail "extraction went on after Cancel"
  rm -rf disk/in

  # Small files are finished on a second thread; the one that meets the
  # full disk ends the run the same way, and the files after it are gone.
  make_small_files small
  expect_code 0 "tev a small files" "$TEV" a -m0 small.tev small
  expect_code 5 "tev x of small files onto a full disk" "$TEV" x small.tev disk
  expect_text err "Write error in the file" "the Retry question for a small file"
  check_cut_at_full_disk small disk/small
  umount disk
fi

# A file split over three volumes whose last one is gone: the missing volume
# is reported, the incomplete file fails its checksum and is removed.
mkdir vol dest
expect_code 0 "tev a -v" "$TEV" a -m0 -v 150k vol/set.tev in
[ -f vol/set.part3.tev ] || fail "the set has no third volume"
rm vol/set.part3.tev
expect_code 3 "tev x with a volume gone" "$TEV" x vol/set.part1.tev dest
expect_text err "volume" "the missing volume"
[ -f dest/in/a-small.txt ] || fail "the file before the split one is missing"
[ ! -e dest/in/b-large.bin ] || fail "the incomplete split file was left"
finish
