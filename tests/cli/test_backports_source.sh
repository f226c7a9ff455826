#!/bin/bash
# The backports source is made from the machine's own configured mirrors,
# and the set-up scripts name no address of their own.
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/cli_lib.sh"

mkdir -p "$work/apt/sources.list.d"
cat >"$work/apt/sources.list" <<'SRC'
# a comment
deb [arch=amd64] http://mirror.example.invalid/debian bookworm main contrib
deb http://mirror.example.invalid/debian-security bookworm-security main
SRC
cat >"$work/apt/sources.list.d/debian.sources" <<'SRC'
Types: deb deb-src
URIs: http://cache.example.invalid/debian http://mirror.example.invalid/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb
URIs: http://off.example.invalid/debian
Suites: bookworm
Components: main
Enabled: no
SRC
out=$(bash "$root/scripts/backports-source.sh" "$work/apt" bookworm) || fail "no source printed"
grep -qx 'URIs: http://mirror.example.invalid/debian http://cache.example.invalid/debian' <<<"$out" ||
  fail "the configured mirrors were not taken: $out"
grep -qx 'Suites: bookworm-backports' <<<"$out" || fail "wrong suite: $out"

rm "$work/apt/sources.list" "$work/apt/sources.list.d/debian.sources"
bash "$root/scripts/backports-source.sh" "$work/apt" bookworm >/dev/null 2>&1 && fail "no configured source gave a source"

if grep -nE '(https?|ftp)://' "$root/scripts/"*.sh | grep -v '^[^:]*:[0-9]*:\s*#'; then
  fail "a set-up script names a network address"
fi

finish
