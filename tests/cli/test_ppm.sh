#!/bin/bash
# PPMd from the command line: -mc with its order and memory, solid and not,
# the best level's choice of coders, back through tev t and tev x.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"

# Text, noise, an empty file, and the noise again (LZ's kind of repeat).
mkdir -p "$work/in/docs" "$work/in/bin"
for i in $(seq 1 400); do echo "line $i: the model predicts each byte from the bytes before it"; done >"$work/in/docs/a.txt"
head -c 300000 /dev/urandom >"$work/in/bin/noise"
cp "$work/in/bin/noise" "$work/in/bin/noise-copy"
: >"$work/in/docs/empty"
cat "$work/in/docs/a.txt" "$work/in/docs/a.txt" >"$work/in/docs/b.txt"

cd "$work"
expect_code 0 "help names -mc" "$TEV" a --help
grep -q -- "-mc" out || { echo "FAIL: the help does not name -mc"; failures=$((failures + 1)); }
expect_code 2 "order out of range" "$TEV" a -mc --ppm-order 65 x.tev in
expect_code 2 "memory out of range" "$TEV" a -mc --ppm-mem 0 x.tev in
expect_code 2 "memory not a number" "$TEV" a -mc --ppm-mem 8M x.tev in

round_trip() {  # name options...
  local name=$1
  shift
  expect_code 0 "$name: create" "$TEV" a -y "$@" "$name.tev" in
  expect_code 0 "$name: test" "$TEV" t "$name.tev"
  rm -rf "x-$name" && mkdir "x-$name"
  (cd "x-$name" && expect_code 0 "$name: extract" "$TEV" x -y "../$name.tev")
  diff -r in "x-$name/in" >/dev/null || { echo "FAIL: $name: extracted files differ"; failures=$((failures + 1)); }
}
round_trip ppm -mc
round_trip ppm-solid -mc -s --ppm-order 16 --ppm-mem 4
round_trip ppm-order2 -mc --ppm-order 2 --ppm-mem 1
round_trip ppm-order64 -mc -s --ppm-order 64 --ppm-mem 16
round_trip best -m5 -s
TEV_PASSWORD=secret round_trip ppm-encrypted -mc -s --encrypt

# A damaged byte in the coded data fails the test with a checksum error.
size=$(stat -c %s ppm-solid.tev)
printf '\x55' | dd of=ppm-solid.tev bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
expect_code 3 "damaged PPMd data" "$TEV" t ppm-solid.tev

finish
