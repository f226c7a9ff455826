#!/bin/bash
# tev a and tev sfx from the command line: results, refusals and exit codes.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"

expect_file() {
  [ -f "$1" ] || { echo "FAIL: $1 missing"; failures=$((failures + 1)); }
}

mkdir -p "$work/in/sub/empty"
echo hello >"$work/in/a.txt"
head -c 200000 /dev/urandom >"$work/in/sub/big.bin"
: >"$work/in/sub/zero"
printf 'Title=Test\n' >"$work/script.txt"
head -c 4096 /dev/zero >"$work/stub.exe"

for command in a sfx; do
  expect_code 0 "$command --help" "$TEV" "$command" --help
done
expect_code 2 "no paths" "$TEV" a "$work/x.tev"
expect_code 2 "unknown option" "$TEV" a --bogus "$work/x.tev" "$work/in"
expect_code 2 "bad volume size" "$TEV" a -v 12q "$work/x.tev" "$work/in"

cd "$work"
expect_code 0 "create" "$TEV" a out.tev in
expect_file out.tev
expect_code 9 "existing archive without -y" "$TEV" a out.tev in
expect_code 0 "existing archive with -y" "$TEV" a -y out.tev in
expect_code 6 "missing input" "$TEV" a missing.tev in nothing-here
expect_file missing.tev

expect_code 0 "volumes, new names" "$TEV" a -v 80k vol.tev in
for n in 1 2 3; do expect_file "vol.part$n.tev"; done
expect_code 0 "volumes, old names" "$TEV" a -v 80k --old-names old.tev in
for name in old.tev old.t00 old.t01; do expect_file "$name"; done

expect_code 2 "headers encrypted without a password or terminal" "$TEV" a -hp enc.tev in
[ -e enc.tev ] && { echo "FAIL: enc.tev left behind"; failures=$((failures + 1)); }
TEV_PASSWORD=secret expect_code 0 "password from the environment" "$TEV" a -hp enc.tev in
expect_code 0 "password on the command line" "$TEV" a -p secret --cipher-version 36 enc36.tev in

expect_code 0 "self-extractor" "$TEV" sfx --stub stub.exe --script script.txt setup.exe in
expect_file setup.exe
[ "$(head -c 4096 setup.exe | cmp - stub.exe && echo same)" = same ] ||
  { echo "FAIL: setup.exe does not start with the stub"; failures=$((failures + 1)); }
expect_code 0 "self-extractor volumes" "$TEV" sfx --stub stub.exe -v 80k setup2.exe in
for name in setup2.exe setup2.t00 setup2.t01; do expect_file "$name"; done

printf 'MZ Tev!\x1a\x07\x00 rest' >marked.exe
head -c 1048577 /dev/zero | tr '\0' x >huge-script.txt
expect_code 2 "a script too long for a self-extractor" "$TEV" sfx --stub stub.exe --script huge-script.txt huge.exe in
grep -q "at most 1048576 bytes" "$work/err" || { echo "FAIL: no reason for a script too long"; failures=$((failures + 1)); }
expect_code 2 "stub holding a marker" "$TEV" sfx --stub marked.exe bad.exe in
[ -e bad.exe ] && { echo "FAIL: bad.exe left behind"; failures=$((failures + 1)); }

# Entry names as users expect: from -C, without excluded names, from lists,
# links by the chosen rule, special files named and skipped.
names() {
  "$TEV" l "$1" | awk '$1 ~ /^[D.][R.][H.][S.][A.]$|^[-d][-rwx]{9}$/ { print $NF }' | sort | tr '\n' ' '
}
expect_names() {  # archive expected description
  local got
  got=$(names "$1")
  [ "$got" = "$2" ] || { echo "FAIL: $3: entries '$got', expected '$2'"; failures=$((failures + 1)); }
}
mkdir -p tree/docs/old tree/bin
echo a >tree/docs/a.txt
echo b >tree/docs/old/b.txt
echo c >tree/bin/c.o
ln -s ../docs/a.txt tree/bin/link.txt
ln -s ../docs tree/bin/docs-link
ln -s .. tree/docs/up
mkfifo tree/pipe
printf 'docs/a.txt\r\n\nbin\n' >list.txt

expect_code 1 "-C with a link loop and a fifo" "$TEV" a paths.tev -C tree -x up .
expect_names paths.tev "bin/ bin/c.o bin/docs-link/ bin/docs-link/a.txt bin/docs-link/old/ bin/docs-link/old/b.txt bin/link.txt docs/ docs/a.txt docs/old/ docs/old/b.txt " "-C DIR ."
grep -q "tree/./pipe: a special file" "$work/err" || { echo "FAIL: the fifo is not named"; cat "$work/err"; failures=$((failures + 1)); }
expect_code 1 "a link loop" "$TEV" a loop.tev -C tree docs
grep -q "docs/up/docs: a link to a folder that holds it" "$work/err" || { echo "FAIL: no link loop message"; cat "$work/err"; failures=$((failures + 1)); }
expect_code 0 "excludes" "$TEV" a excl.tev -C tree -x '*.o' -x 'docs/old' -x up --links skip docs bin
expect_names excl.tev "bin/ docs/ docs/a.txt " "-x and --links skip"
grep -q "bin/link.txt: a symbolic link; skipped" "$work/err" || { echo "FAIL: skipped link not named"; failures=$((failures + 1)); }
expect_code 0 "list file" "$TEV" a list.tev -C tree -x up @list.txt
expect_names list.tev "bin/ bin/c.o bin/docs-link/ bin/docs-link/a.txt bin/docs-link/old/ bin/docs-link/old/b.txt bin/link.txt docs/a.txt " "@FILE"
expect_code 6 "missing list file" "$TEV" a nolist.tev @missing.txt
expect_code 6 "-C with no such folder" "$TEV" a nodir.tev -C no-such-folder .
[ -e nodir.tev ] && { echo "FAIL: nodir.tev made"; failures=$((failures + 1)); }
expect_code 2 "unknown link mode" "$TEV" a bad.tev --links keep tree
expect_code 0 "absolute path" "$TEV" a abs.tev "$work/tree/docs/old"
expect_names abs.tev "$(printf '%s' "${work#/}/tree/docs/old/ ${work#/}/tree/docs/old/b.txt ")" "absolute path"

# The stub: --stub, else TEV_SFX_STUB, else beside tev; a clear error without one.
mkdir -p lone
cp "$TEV" lone/tev
expect_code 2 "no stub anywhere" lone/tev sfx setup3.exe in
grep -q "no self-extractor stub found in .*lone/tevsfx.exe; give --stub STUB or set TEV_SFX_STUB" "$work/err" ||
  { echo "FAIL: no reason for a missing stub"; cat "$work/err"; failures=$((failures + 1)); }
TEV_SFX_STUB=$work/stub.exe expect_code 0 "stub from TEV_SFX_STUB" lone/tev sfx setup3.exe in
cp stub.exe lone/tevsfx.exe
expect_code 0 "stub beside tev" lone/tev sfx setup4.exe in
lone/tev --version >"$work/out"
grep -q "^stub: $work/lone/tevsfx.exe (no version resource, beside tev)" "$work/out" ||
  { echo "FAIL: --version does not name the stub"; cat "$work/out"; failures=$((failures + 1)); }
expect_code 2 "--stub overrides" lone/tev sfx --stub marked.exe setup5.exe in

# On a terminal the run ends with a summary.
if command -v script >/dev/null; then
  script -qec "'$TEV' a -y summary.tev in" /dev/null >"$work/out" 2>&1
  grep -q "3 files, 3 folders, 200006 bytes in, [0-9]* bytes out ([0-9.]*%), [0-9.]* s" "$work/out" ||
    { echo "FAIL: no summary on a terminal"; cat "$work/out"; failures=$((failures + 1)); }
fi

finish
