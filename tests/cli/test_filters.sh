#!/bin/bash
# tev a filters executable code by default: a real x86 program from this
# machine packs smaller than with --no-filters and comes back byte for byte,
# solid and not, at the fast level and the best one that filters (-m5 chooses
# LZ or PPMd per stretch and does not filter).
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"


mkdir -p "$work/in"
for program in /bin/ls /bin/bash; do
  [ -f "$program" ] && cp "$program" "$work/in/"
done
[ -n "$(ls "$work/in")" ] || cp "$TEV" "$work/in/tev"
cd "$work"

for options in "-m1" "-m4" "-m3 -s"; do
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
