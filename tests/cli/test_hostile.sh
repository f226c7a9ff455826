#!/bin/bash
# The hostile-archive corpus through tev x: each case's exit code, exactly
# the files it lists in the destination, and nothing written beside it.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"
corpus=$(cd "$(dirname "$0")/../data/hostile" && pwd)

while read -r archive code files; do
  case $archive in '#'*|'') continue ;; esac
  run=$work/$archive
  mkdir -p "$run/in" "$run/a/b/out"
  cp "$corpus/${archive%%.*}".* "$run/in/"
  expect_code "$code" "$archive" "$TEV" x "$run/in/$archive" "$run/a/b/out"
  expected=$( [ "$files" = - ] || printf '%s\n' $files | sort)
  found=$(cd "$run/a/b/out" && find . -type f | sed 's|^\./||' | sort)
  [ "$found" = "$expected" ] || fail "$archive: the destination holds [$(echo $found)], expected [$(echo $expected)]"
  beside=$(cd "$run" && find . -mindepth 1 -not -path './in*' -not -path './a' -not -path './a/b' -not -path './a/b/out*')
  [ -z "$beside" ] || fail "$archive: written outside the destination: $beside"
done <"$corpus/cases.txt"
finish
