#!/bin/bash
# tev a filters executable code by default: real x86 programs from this
# machine, beside text, pack smaller than with --no-filters and come back
# byte for byte, solid and not, at the fast level, a shortest-path one and
# the best, which codes each stretch with LZ (filtered) or PPMd.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"


mkdir -p "$work/in"
for program in /bin/ls /bin/bash; do
  [ -f "$program" ] && cp "$program" "$work/in/"
done
[ -n "$(ls "$work/in")" ] || cp "$TEV" "$work/in/tev"
# Text enough for PPMd to win stretches of it.
find "$(dirname "$0")"/../../src "$(dirname "$0")"/../unit -type f -name '*.[ch]*' | sort | xargs cat >"$work/in/sources.txt"
truncate -s 600000 "$work/in/sources.txt"
cd "$work"

for options in "-m1" "-m4" "-m3 -s" "-m5 -s"; do
  # shellcheck disable=SC2086
  "$TEV" a $options filtered.tev in >/dev/null 2>&1 || fail "$options: create"
  # shellcheck disable=SC2086
  "$TEV" a $options --no-filters plain.tev in >/dev/null 2>&1 || fail "$options: create without filters"
  [ "$(stat -c %s filtered.tev)" -lt "$(stat -c %s plain.tev)" ] ||
    fail "$options: filtering did not shrink the archive ($(stat -c %s filtered.tev) vs $(stat -c %s plain.tev))"
  "$TEV" t filtered.tev >/dev/null 2>&1 || fail "$options: test"
  rm -rf out
  "$TEV" x filtered.tev out >/dev/null 2>&1 || fail "$options: extract"
  diff -r in out/in >/dev/null || fail "$options: extracted files differ"
  rm -f filtered.tev plain.tev
done

"$TEV" a --help | grep -q -- "--no-filters" || fail "--no-filters is not in the help"

finish
