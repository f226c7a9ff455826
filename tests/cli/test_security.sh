#!/bin/bash
# tev a with security descriptors and alternate streams: the options, their
# errors, the listing, and extraction on this system, which keeps neither.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"

cd "$work"
mkdir -p in/shared
echo data >in/shared/a.txt
echo other >in/b.txt
printf '[ZoneTransfer]\r\nZoneId=3\r\n' >zone.txt
printf 'metadata' >meta.txt

expect_code 0 "tev a with descriptors and streams" "$TEV" a -p secret s.tev in \
  --acl in/shared "D:P(A;OICI;FA;;;BA)(A;OICI;0x1301BF;;;BU)" \
  --acl in/shared/a.txt "O:BAG:SYD:(A;;FR;;;WD)" \
  --stream in/shared/a.txt Zone.Identifier zone.txt \
  --stream in/shared/a.txt :meta:\$DATA meta.txt

expect_code 0 "tev l" "$TEV" l -p secret s.tev
expect_text out "security D:P(A;OICI;FA;;;BA)(A;OICI;FRFWFXSD;;;BU)" "listing of the folder"
expect_text out "security O:BAG:SYD:(A;;FR;;;WD)" "listing of the file"
expect_text out "stream :Zone.Identifier, 26 bytes \*" "listing of the first stream"
expect_text out "stream :meta:\$DATA, 8 bytes \*" "listing of the second stream"
# Without the password the descriptors cannot be read, but are still shown.
expect_code 0 "tev l without the password" "$TEV" l s.tev
expect_text out "security descriptor (encrypted)" "listing without the password"

mkdir extracted
expect_code 0 "tev x" "$TEV" x -p secret s.tev extracted
expect_text err "4 security descriptors and alternate streams passed over" "the note on extraction"
[ "$(grep -c "passed over" "$work/err")" -eq 1 ] || fail "the note is given more than once"
cmp -s in/shared/a.txt extracted/in/shared/a.txt || fail "the file with streams is not extracted whole"
[ "$(find extracted -name '*:*' | wc -l)" -eq 0 ] || fail "a stream landed as a file"

expect_code 2 "malformed SDDL" "$TEV" a bad.tev in --acl in/b.txt "D:(A;;FA;;;WD"
expect_text err "position 14: expected ')'" "the SDDL error"
expect_code 2 "stream name with a separator" "$TEV" a bad.tev in --stream in/b.txt 'x\y' meta.txt
expect_text err "not a stream name" "the stream name error"
expect_code 2 "a path not in the archive" "$TEV" a bad.tev in --acl in/missing.txt "D:"
expect_text err "in/missing.txt: no such file or folder in the archive" "the path error"
expect_code 2 "a descriptor file that is not one" "$TEV" a bad.tev in --acl-file in/b.txt meta.txt
expect_text err "not a self-relative security descriptor" "the descriptor file error"
[ -e bad.tev ] && fail "an archive was left behind by a refused command"

# A binary descriptor file gives the same as its text.
printf '\x01\x00\x04\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x14\x00\x00\x00'"\
"'\x02\x00\x1c\x00\x01\x00\x00\x00\x00\x00\x14\x00\xff\x01\x1f\x00\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00' >acl.bin
expect_code 0 "tev a --acl-file" "$TEV" a f.tev in --acl-file in/b.txt acl.bin
expect_code 0 "tev l of a binary descriptor" "$TEV" l f.tev
expect_text out "security D:(A;;FA;;;WD)" "listing of a binary descriptor"

expect_code 0 "tev a --help" "$TEV" a --help
expect_text out "--acl PATH SDDL" "help for --acl"
expect_text out "--stream PATH NAME FILE" "help for --stream"

finish
