#!/bin/bash
# tev l, t, x and c from the command line: round trips through tev a and
# tev sfx, passwords, volumes, damage, overwrite modes and exit codes.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"

# Modification times (to 100 ns, what the archive keeps) of every file and folder.
file_times() {
  (cd "$1" && find . -printf '%y %P %T@\n' | sed 's/\(\.[0-9]\{7\}\)[0-9]*$/\1/' | sort)
}

same_tree() {  # original extracted description
  diff -r "$1" "$2" >/dev/null || { fail "$3: contents differ"; return; }
  [ "$(file_times "$1")" = "$(file_times "$2")" ] || {
    fail "$3: times differ"
    diff <(file_times "$1") <(file_times "$2")
  }
}

no_data_left() {  # folder description: nothing but empty files may remain
  if [ -d "$1" ] && [ -n "$(find "$1" -type f -size +0 -print -quit)" ]; then
    fail "$2: files left behind:"
    find "$1" -type f -size +0
  fi
}

cd "$work"
mkdir -p in/sub/deeper in/empty
echo hello >in/a.txt
head -c 300000 /dev/urandom >in/sub/big.bin
: >in/sub/zero
printf 'caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n' >"in/sub/deeper/caf$(printf '\xc3\xa9') $(printf '\xe6\x97\xa5\xe6\x9c\xac').txt"
for n in $(seq 1 30); do echo "small $n" >"in/sub/deeper/s$n"; done
touch -d '2001-02-03 04:05:06.789' in/a.txt
touch -d '2002-03-04 05:06:07' in/sub/deeper in/sub in/empty in
printf 'Title=Test\r\nText\r\n{\r\n100%% <b>ok</b>\r\n}\r\n' >script.txt
head -c 4096 /dev/zero >stub.exe

for command in l t x c; do
  expect_code 0 "$command --help" "$TEV" "$command" --help
  expect_code 2 "$command without an archive" "$TEV" "$command"
  expect_code 2 "$command with an unknown option" "$TEV" "$command" --bogus plain.tev
  expect_code 6 "$command on a missing archive" "$TEV" "$command" missing.tev
  expect_text err "missing.tev: cannot open" "$command on a missing archive"
done
echo junk >junk.tev
expect_code 1 "test of a file that is no archive" "$TEV" t junk.tev
expect_text err "junk.tev: The archive is either in unknown format or damaged" "no archive"

# Plain round trip, list and comment.
expect_code 0 "create" "$TEV" a --comment script.txt plain.tev in
expect_code 0 "list" "$TEV" l plain.tev
expect_text out "^....A  *300000  *300000 .* stored   in/sub/big.bin$" "list"
expect_text out "^D.... .* in/empty/$" "list"
expect_text out "2001-02-03 04:05:06" "list"
expect_text out "caf$(printf '\xc3\xa9')" "list"
expect_text out "34 files, 4 folders" "list"
expect_text out "comment" "list"
expect_code 0 "test" "$TEV" t plain.tev
[ -s out ] && fail "test wrote to a pipe"
expect_code 0 "extract" "$TEV" x plain.tev dest/deep
same_tree in dest/deep/in "extract"
[ -d dest/deep/in/empty ] || fail "extract: empty folder missing"
mkdir here && (cd here && "$TEV" x ../plain.tev >/dev/null 2>&1) && same_tree in here/in "extract to the current folder"
expect_code 0 "comment" "$TEV" c plain.tev
cmp -s out script.txt || fail "tev c does not print the comment exactly"
"$TEV" a nocomment.tev in/a.txt >/dev/null 2>&1
expect_code 0 "archive without a comment" "$TEV" c nocomment.tev
[ -s out ] && fail "tev c printed something for no comment"

# Names that are not ASCII, in folders that have no entries of their own,
# one of them also holding a device name that must be repaired.
mkdir -p "uni/dir_$(printf '\xc3\xa4')" "uni/$(printf '\xc3\x9cn\xc3\xaf')"
echo umlaut >"uni/dir_$(printf '\xc3\xa4')/sub_$(printf '\xc3\xb6').txt"
echo device >"uni/$(printf '\xc3\x9cn\xc3\xaf')/CON.txt"
(cd uni && "$TEV" a ../uni.tev ./*/* >/dev/null 2>&1) || fail "create the Unicode archive"
expect_code 0 "extract names that are not ASCII" "$TEV" x uni.tev unidest
[ "$(cat "unidest/dir_$(printf '\xc3\xa4')/sub_$(printf '\xc3\xb6').txt")" = umlaut ] ||
  { fail "a non-ASCII folder without an entry"; find unidest; }
[ "$(cat "unidest/$(printf '\xc3\x9cn\xc3\xaf')/"*CON.txt)" = device ] ||
  { fail "a device name in a non-ASCII folder"; find unidest; }

# Overwrite modes: without a terminal existing files are kept.
echo changed >dest/deep/in/a.txt
expect_code 0 "extract over existing files" "$TEV" x plain.tev dest/deep
expect_text err "a.txt exists; kept" "default overwrite mode"
[ "$(cat dest/deep/in/a.txt)" = changed ] || fail "default mode replaced a file"
expect_code 0 "-o-" "$TEV" x -o- plain.tev dest/deep
[ "$(cat dest/deep/in/a.txt)" = changed ] || fail "-o- replaced a file"
expect_code 0 "-o+" "$TEV" x -o+ plain.tev dest/deep
same_tree in dest/deep/in "-o+"
echo changed >dest/deep/in/a.txt
chmod a-w dest/deep/in/a.txt
expect_code 0 "-y" "$TEV" x -y plain.tev dest/deep
same_tree in dest/deep/in "-y over a read-only file"
echo changed >dest/deep/in/a.txt
expect_code 0 "-y -o-" "$TEV" x -y -o- plain.tev dest/deep
[ "$(cat dest/deep/in/a.txt)" = changed ] || fail "-o- with -y replaced a file"

# Answers typed on a terminal (a pseudo-terminal from script(1), when present).
if command -v script >/dev/null; then
  on_terminal() {  # answers command...
    local answers=$1
    shift
    printf "$answers" | script -qec "$*" /dev/null >"$work/out" 2>&1
  }
  rm -rf asked && "$TEV" x plain.tev asked >/dev/null 2>&1
  echo changed >asked/in/a.txt
  echo changed >asked/in/sub/zero
  on_terminal 'r\nrenamed.txt\nn\ne\n' "$TEV" x plain.tev asked ||
    fail "rename, no, never: exit code $?"
  [ "$(cat asked/in/a.txt)" = changed ] && [ "$(cat asked/in/renamed.txt)" = hello ] ||
    fail "rename answer: a.txt or renamed.txt wrong"
  [ "$(cat asked/in/sub/zero)" = changed ] || fail "never answer replaced a file"
  [ "$(grep -c 'Replace it' out)" -eq 3 ] || { fail "never answer: asked again"; cat out; }
  on_terminal 'a\n' "$TEV" x plain.tev asked || fail "all: exit code $?"
  [ "$(cat asked/in/a.txt)" = hello ] && [ ! -s asked/in/sub/zero ] || fail "all answer kept a file"
  [ "$(grep -c 'Replace it' out)" -eq 1 ] || { fail "all answer: asked again"; cat out; }
  echo changed >asked/in/a.txt
  on_terminal 'c\n' "$TEV" x plain.tev asked
  code=$?
  [ "$code" -eq 255 ] || fail "cancel answer: exit code $code, expected 255"
  [ "$(cat asked/in/a.txt)" = changed ] || fail "cancel answer replaced the file"
fi

# Compressed and solid entries.
expect_code 0 "create compressed solid" "$TEV" a -m3 -s packed.tev in
expect_code 0 "list compressed" "$TEV" l packed.tev
expect_text out "m3 v29 *in/sub/deeper/s1$" "list shows the method"
expect_text out "solid" "list shows a solid archive"
expect_code 0 "test compressed" "$TEV" t packed.tev
expect_code 0 "extract compressed" "$TEV" x packed.tev packed
same_tree in packed/in "compressed round trip"

# Encrypted data: right, wrong and missing password.
expect_code 0 "create encrypted" "$TEV" a -p secret enc.tev in
expect_code 0 "list encrypted" "$TEV" l enc.tev
expect_text out "stored  \*in/a.txt" "list marks encrypted entries"
expect_code 0 "test with the password" "$TEV" t -p secret enc.tev
expect_code 3 "test with a wrong password" "$TEV" t -p wrong enc.tev
expect_code 3 "extract with a wrong password" "$TEV" x -p wrong enc.tev wrong
expect_text err "CRC failed in the encrypted file in/a.txt (wrong password ?)" "wrong password"
no_data_left wrong "wrong password"
expect_code 255 "no password and no terminal" "$TEV" x enc.tev nopass
expect_text err "give the password with -p PASSWORD or TEV_PASSWORD" "no password"
no_data_left nopass "no password"
TEV_PASSWORD=secret expect_code 0 "password from the environment" "$TEV" x enc.tev envpass
TEV_PASSWORD= expect_code 0 "an empty TEV_PASSWORD for plain data" "$TEV" x plain.tev emptypass
TEV_PASSWORD= expect_code 255 "an empty TEV_PASSWORD for encrypted data" "$TEV" x enc.tev emptyenc
expect_text err "give the password with -p PASSWORD or TEV_PASSWORD" "an empty TEV_PASSWORD"
same_tree in envpass/in "encrypted round trip"

# Encrypted headers: nothing is readable without the password.
expect_code 0 "create -hp" "$TEV" a -hp -p secret --cipher-version 36 --comment script.txt hp.tev in
expect_code 255 "list -hp without a password" "$TEV" l hp.tev
expect_code 3 "list -hp with a wrong password" "$TEV" l -p wrong hp.tev
expect_code 3 "extract -hp with a wrong password" "$TEV" x -p wrong hp.tev hpwrong
[ -e hpwrong ] && fail "-hp with a wrong password created something"
expect_code 0 "list -hp" "$TEV" l -p secret hp.tev
expect_text out "encrypted headers, cipher version 36" "list -hp"
expect_text out "in/sub/big.bin" "list -hp"
expect_code 0 "comment -hp" "$TEV" c -p secret hp.tev
cmp -s out script.txt || fail "tev c -hp does not print the comment exactly"
expect_code 0 "test -hp" "$TEV" t -p secret hp.tev
expect_code 0 "extract -hp" "$TEV" x -p secret hp.tev hp
same_tree in hp/in "-hp round trip"

# Three volumes, big.bin split over all of them.
expect_code 0 "create volumes" "$TEV" a -v 120k vol.tev in
expect_code 0 "list volumes" "$TEV" l vol.part1.tev
expect_text out "300000  *3000[0-9][0-9] .* in/sub/big.bin$" "list joins split entries"
expect_text out "3 volumes" "list volumes"
expect_code 0 "test volumes" "$TEV" t vol.part1.tev
expect_code 0 "extract volumes" "$TEV" x vol.part1.tev vol
same_tree in vol/in "volume round trip"
mv vol.part3.tev away.tev
expect_code 3 "a missing last volume" "$TEV" x vol.part1.tev volmissing
expect_text err "The required volume is absent" "missing volume"
[ -e volmissing/in/sub/big.bin ] && fail "the split file was left without its last part"
mv away.tev vol.part3.tev

# A self-extractor: the stub, then the archive with the script as its comment.
expect_code 0 "create sfx" "$TEV" sfx --stub stub.exe --script script.txt setup.exe in
expect_code 0 "list sfx" "$TEV" l setup.exe
expect_text out "self-extractor, archive at offset 4096" "list sfx"
expect_code 0 "comment of the sfx" "$TEV" c setup.exe
cmp -s out script.txt || fail "tev c on the sfx does not print the script exactly"
expect_code 0 "test sfx" "$TEV" t setup.exe
expect_code 0 "extract sfx" "$TEV" x setup.exe sfx
same_tree in sfx/in "sfx round trip"

# Damage: a byte of file data fails the file's checksum; the comment's, its own.
size=$(stat -c %s plain.tev)
cp plain.tev damaged.tev
printf 'XXXX' | dd of=damaged.tev bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
expect_code 3 "test a damaged archive" "$TEV" t damaged.tev
expect_text err "CRC failed in in/sub/big.bin" "damaged archive"
expect_code 3 "extract a damaged archive" "$TEV" x damaged.tev damaged
[ -e damaged/in/sub/big.bin ] && fail "a file failing its checksum was kept"
[ -f damaged/in/a.txt ] || fail "the sound files of a damaged archive were not extracted"
offset=$(grep -abo 'Title=Test' plain.tev | head -1 | cut -d: -f1)
cp plain.tev badcomment.tev
printf 'X' | dd of=badcomment.tev bs=1 seek="$offset" conv=notrunc 2>/dev/null
expect_code 3 "test a damaged comment" "$TEV" t badcomment.tev
expect_text err "the archive comment is corrupt" "damaged comment"
expect_code 3 "print a damaged comment" "$TEV" c badcomment.tev
head -c $((size - 20)) plain.tev >truncated.tev
expect_code 1 "test a truncated archive" "$TEV" t truncated.tev
expect_text err "Unexpected end of archive" "truncated archive"

finish
