#!/bin/bash
# tev a and tev sfx from the command line: results, refusals and exit codes.
set -u
: "${TEV:?path of the built tev}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect_code() {  # expected-code description command...
  local expected=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "FAIL: $what: exit code $code, expected $expected"; cat "$work/err"
    failures=$((failures + 1))
  fi
}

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

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
