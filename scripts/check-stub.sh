#!/usr/bin/env bash
# Checks the stub image: a PE32 GUI program for i386 that imports only
# Windows system DLLs, keeps its relocations (so it loads at a random
# address), has no static constructors, and holds neither the archive marker
# nor the messages-area marker as contiguous bytes (the archive search would
# stop at such a copy). With a budget in bytes, an image above it fails too.
# With the image as linked, before packing, its start-up code is checked to
# branch to nothing packed but the program's entry (a call the compiler adds,
# to memcpy say, would run zero-filled code).
#   check-stub.sh <exe> [objdump] [budget] [linked-exe]
set -euo pipefail
exe=$1
objdump=${2:-i686-w64-mingw32-objdump}
budget=${3:-}
linked=${4:-}
fail() { echo "check-stub: $*" >&2; exit 1; }

headers=$("$objdump" -p "$exe")
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 i386 image"
grep -qE 'Subsystem\s+00000002' <<<"$headers" || fail "not a GUI program"

allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|advapi32|ole32|oleaut32|shlwapi|version)\.dll$'
dlls=$(grep -oP 'DLL Name: \K\S+' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "no imports found"
for dll in $dlls; do
  grep -qE "$allowed" <<<"$dll" || fail "imports $dll, which is not a Windows system DLL"
done

grep -qw 'DYNAMIC_BASE' <<<"$headers" || fail "not marked for address-space layout randomisation"
sections=$("$objdump" -h "$exe")
grep -qE '^\s+[0-9]+ \.reloc ' <<<"$sections" || fail "has no relocations"
if grep -qE '\.(ctors|init_array)' <<<"$sections"; then
  fail "has static constructors"
fi

# The archive marker "Tev!" 0x1A 0x07 0x00 (its first six bytes already end
# the translation search) and the messages-area marker "*****messages".
if LC_ALL=C grep -qaP 'Tev!\x1a\x07' "$exe"; then fail "contains the archive marker"; fi
if LC_ALL=C grep -qaF '*****messages' "$exe"; then fail "contains the messages-area marker"; fi

if [ -n "$linked" ]; then
  read -r boot_start boot_size < <("$objdump" -h "$linked" | awk '$2 == ".boot" { print $4, $3 }')
  [ -n "${boot_start:-}" ] || fail "the linked image has no start-up code section .boot"
  outside=$("$objdump" -d -j .boot "$linked" |
    grep -oP '\t(call|j[a-z]+) +0x\K[0-9a-f]+$' |
    while read -r target; do
      if (( 16#$target < 16#$boot_start || 16#$target >= 16#$boot_start + 16#$boot_size )); then echo "$target"; fi
    done | sort -u)
  if [ "$(grep -c . <<<"$outside")" -gt 1 ]; then
    fail "the start-up code branches to packed code at more than the entry: $(echo $outside)"
  fi
fi

size=$(stat -c %s "$exe")
if [ -n "$budget" ] && [ "$size" -gt "$budget" ]; then
  fail "$size bytes, over the budget of $budget bytes"
fi
echo "check-stub: $size bytes${budget:+ (budget $budget)}; imports: $(echo $dlls | tr '\n' ' ')"
