#!/bin/bash
# The installed layout: tev in bin/, the stub and the translations in
# share/tevsfx/, the manual page; the installed tev finds its stub and
# translations with no flag and no variable.
: "${TEV_BUILD_DIR:?the host build tree}"
source "$(dirname "$0")/cli_lib.sh"

prefix=$work/prefix
cmake --install "$TEV_BUILD_DIR" --prefix "$prefix" >"$work/log" 2>&1 || { fail "cmake --install"; cat "$work/log"; }
[ -x "$prefix/bin/tev" ] || fail "bin/tev not installed"
gzip -t "$prefix/share/man/man1/tev.1.gz" 2>/dev/null || fail "share/man/man1/tev.1.gz not installed"
# A build without TEV_STUB installs no stub; the layout is what is tested.
stub_version="version [0-9]*\.[0-9]*\.[0-9]*"
if [ ! -f "$prefix/share/tevsfx/tevsfx.exe" ]; then
  mkdir -p "$prefix/share/tevsfx"
  head -c 4096 /dev/zero >"$prefix/share/tevsfx/tevsfx.exe"
  stub_version="no version resource"
fi

unset TEV_SFX_STUB
"$prefix/bin/tev" --version >"$work/out"
grep -q "^stub: $prefix/share/tevsfx/tevsfx.exe ($stub_version, installed with tev)$" "$work/out" ||
  { fail "the installed tev does not name its stub"; cat "$work/out"; }

mkdir -p "$work/dist/sub"
echo hello >"$work/dist/sub/a.txt"
printf 'Path=App\nShortcut=D,sub\\a.txt\n' >"$work/script.txt"
(cd "$work" && "$prefix/bin/tev" sfx --strict --script script.txt -C dist setup.exe .) >"$work/out" 2>&1 </dev/null ||
  { fail "tev sfx with the installed stub"; cat "$work/out"; }
# Only the header's checksum differs: it covers the whole file, archive too.
cmp -l -n "$(stat -c %s "$prefix/share/tevsfx/tevsfx.exe")" "$prefix/share/tevsfx/tevsfx.exe" "$work/setup.exe" |
  awk '$1 > 512 { bad = 1 } END { exit bad }' ||
  fail "setup.exe does not start with the installed stub"
"$prefix/bin/tev" l "$work/setup.exe" | grep -q ' sub/a.txt$' || fail "setup.exe does not hold sub/a.txt"

# The shipped translations lie beside the stub, where tev sfx --lang NAME finds them.
for name in de ru he; do
  [ -f "$prefix/share/tevsfx/translations/$name.txt" ] || fail "share/tevsfx/translations/$name.txt not installed"
done
(cd "$work" && "$prefix/bin/tev" sfx --lang ru -C dist setup-ru.exe . && "$prefix/bin/tev" l setup-ru.exe) 2>&1 </dev/null |
  grep -q "messages area: Русский" || fail "the installed tev does not find its translations"

finish
