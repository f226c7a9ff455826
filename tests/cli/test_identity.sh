#!/bin/bash
# Reproducible output of tev a and tev sfx, and the installer's identity:
# icon, version information and elevation, and signing that keeps the
# archive readable.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$work"

make_tree() {  # folder: files made in a different order each time
  rm -rf "$1"
  mkdir -p "$1/sub"
  if [ "${2:-}" = reversed ]; then
    echo two >"$1/sub/b.txt"; echo one >"$1/a.txt"
  else
    echo one >"$1/a.txt"; echo two >"$1/sub/b.txt"
  fi
  touch -d '2001-02-03 04:05:06' "$1/old.txt"
}

# Two builds of the same tree, its files made again and touched between
# them, under another umask and time zone, give the same bytes.
reproduce() {  # name tev-arguments...
  local name=$1
  shift
  make_tree tree
  (umask 022 && TZ=Europe/Berlin "$TEV" "$@" "$name.1" tree >/dev/null 2>"$work/err") ||
    { fail "$name: first build"; cat "$work/err"; }
  sleep 1
  make_tree tree reversed
  (umask 077 && TZ=America/New_York "$TEV" "$@" "$name.2" tree >/dev/null 2>"$work/err") ||
    { fail "$name: second build"; cat "$work/err"; }
  cmp -s "$name.1" "$name.2" || fail "$name: two builds differ"
}
SOURCE_DATE_EPOCH=1700000000 reproduce epoch.tev a -m3 -s
reproduce flag.tev a --reproducible -m5
SOURCE_DATE_EPOCH=1700000000 reproduce seeded.tev a -p secret -hp --salt-seed test-seed
"$TEV" t -p secret seeded.tev.1 >/dev/null || fail "a seeded encrypted archive does not test"
printf 'Title=Same\n' >script.txt
head -c 4096 /dev/zero >zero.exe
SOURCE_DATE_EPOCH=1700000000 reproduce plain.exe sfx --stub zero.exe --script script.txt

# Times after the epoch are stored as it, earlier ones as they are, in UTC.
TZ=Asia/Tokyo "$TEV" l epoch.tev.1 >list
expect_text list '2023-11-14 22:13:20 .* tree/a.txt' "a new file's time is the epoch"
expect_text list '2001-02-03 .* tree/old.txt' "an old file's time"

SOURCE_DATE_EPOCH=1700000000 expect_code 2 "reproducible and encrypted" "$TEV" a -p secret enc.tev tree
expect_text "$work/err" "cannot be encrypted.*--salt-seed" "why encryption is refused"
[ -e enc.tev ] && fail "enc.tev made"
SOURCE_DATE_EPOCH=yesterday expect_code 2 "a malformed SOURCE_DATE_EPOCH" "$TEV" a bad.tev tree
expect_text "$work/err" SOURCE_DATE_EPOCH "the malformed SOURCE_DATE_EPOCH named"
"$TEV" a -p secret r1.tev tree >/dev/null && "$TEV" a -p secret r2.tev tree >/dev/null
cmp -s r1.tev r2.tev && fail "salts repeat without a seed"

# Packing on several threads writes the bytes one thread writes, by every
# packing method; files that do not shrink go in stored either way.
mkdir -p many/sub
seq 1 60000 >many/numbers.txt
head -c 200000 /dev/urandom >many/noise.bin
for i in $(seq 1 12); do seq "$i" 7 $((i * 3000)) >"many/sub/$i.txt"; done
for method in -m1 -m3 -m5 -mc; do
  for threads in 1 3; do
    "$TEV" a -y "$method" --ppm-mem 8 --threads "$threads" "threads$threads.tev" many >/dev/null 2>"$work/err" ||
      { fail "$method on $threads threads"; cat "$work/err"; }
  done
  cmp -s threads1.tev threads3.tev || fail "$method: three threads write another archive than one"
done
"$TEV" t threads3.tev >/dev/null || fail "an archive packed on three threads does not test"
expect_code 2 "no threads" "$TEV" a --threads 0 zero.tev many
expect_text "$work/err" "threads is 1..64" "the thread counts named"
"$TEV" a --help | grep -q -- "--threads N" || fail "--threads is not in the help"

stub=${TEV_BUILD_DIR:-}/tevsfx.exe
if [ ! -f "$stub" ]; then
  echo "no stub built: identity and signing not checked"
  finish
fi
icon=$root/res/tevsfx.ico

# Refusals, each with its reason.
printf 'not an icon' >bad.ico
expect_code 2 "malformed icon" "$TEV" sfx --stub "$stub" --icon bad.ico x.exe tree
expect_text "$work/err" "bad.ico: not a usable .ico file" "why the icon is refused"
expect_code 2 "missing icon" "$TEV" sfx --stub "$stub" --icon none.ico x.exe tree
expect_code 2 "unknown version key" "$TEV" sfx --stub "$stub" --version-info Colour=red x.exe tree
expect_text "$work/err" "ProductName" "the version keys listed"
expect_code 2 "version without numbers" "$TEV" sfx --stub "$stub" --version-info FileVersion=latest x.exe tree
expect_text "$work/err" "FileVersion must start with numbers" "why the version is refused"
expect_code 2 "unknown elevation" "$TEV" sfx --stub "$stub" --elevation root x.exe tree
[ -e x.exe ] && fail "x.exe made by a refused command"

# The installer with its identity: a sound image, reproducible too, and the
# version strings and level in it.
identity=(--icon "$icon" --version-info "ProductName=Acme Tools" --version-info FileVersion=2.5.1
          --version-info "CompanyName=Acme Ltd" --elevation asInvoker)
SOURCE_DATE_EPOCH=1700000000 reproduce setup.exe sfx --stub "$stub" --script script.txt "${identity[@]}"
program=$(LC_ALL=C grep -obUaP 'Tev!\x1a\x07\x00' setup.exe.1 | head -1 | cut -d: -f1)
head -c "$program" setup.exe.1 >program.exe
bash "$root/scripts/check-stub.sh" program.exe >/dev/null 2>"$work/err" ||
  { fail "the rewritten stub fails the stub's checks"; cat "$work/err"; }
strings -el program.exe | grep -qx 'Acme Tools' || fail "ProductName not in the image"
grep -qa 'level="asInvoker"' program.exe || fail "the elevation not in the manifest"

# Signing: the signature verifies, and the archive after it still tests and
# extracts.
cp setup.exe.1 setup.exe
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Test Signer" \
  >/dev/null 2>&1 || fail "openssl made no certificate"
osslsigncode sign -certs cert.pem -key key.pem -n "Acme Tools" -in setup.exe -out signed.exe >/dev/null ||
  fail "osslsigncode sign"
osslsigncode verify -CAfile cert.pem -in signed.exe >verify 2>&1 || { fail "osslsigncode verify"; cat verify; }
expect_code 0 "test a signed installer" "$TEV" t signed.exe
expect_code 0 "extract a signed installer" "$TEV" x signed.exe extracted
diff -r tree extracted/tree >/dev/null || fail "a signed installer extracts other files"
finish
