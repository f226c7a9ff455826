#!/usr/bin/env bash
# Writes the seed corpora of the archive, name, comment, script, viewer,
# descriptor and messages area fuzz targets, every archive made by our own tev. The output is
# checked in beside the inputs that fuzzing found (kept: only the files named
# here are rewritten); run again after a format change.
# Usage: tests/fuzz/make-seeds.sh PATH-OF-TEV
set -euo pipefail
tev=$(realpath "${1:?path of the built tev}")
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p files/docs files/bin
printf 'Hello, world.\nA second line of text, a second line of text.\n' >files/readme.txt
printf 'Title=Demo\nPath=Demo\nSetup=bin\\tool.exe /q\n' >files/docs/setup.txt
head -c 600 /dev/urandom | od -An -tx1 >files/bin/tool.exe
printf '\xc3\xa9t\xc3\xa9 \xd0\xb4\xd0\xbe\xd0\xbc \xe6\x97\xa5\n' >"files/docs/$(printf '\xc3\xa9t\xc3\xa9 \xd0\xb4\xd0\xbe\xd0\xbc.txt')"
printf 'Title=Seed\nText\n{\n<p>Read <b>me</b>&amp; go</p>\n}\nSetup=bin\\tool.exe\n' >script.txt

# archive: byte 0 (bit 0: the password "fuzz" is given, bit 1: written out
# too), then the volumes separated by "|VOL|".
out=$corpus/archive
mkdir -p "$out"
seed() {  # name flags tev-a-options...
  local name=$1 flags=$2
  shift 2
  rm -f a.* a.part*
  (cd files && "$tev" a -y "$@" ../a.tev . >/dev/null)
  local volumes=(a.tev)
  [ -e a.part1.tev ] && volumes=(a.part*.tev)
  {
    printf "\\x$flags"
    local first=1
    for v in "${volumes[@]}"; do
      [ $first = 1 ] || printf '|VOL|'
      first=0
      cat "$v"
    done
  } >"$out/$name"
}
seed stored 02 -m0
seed packed 02 -m3
seed solid 02 -s -m3
seed text_model 02 -mc --ppm-order 4 --ppm-mem 1
seed encrypted 03 -m0 -p fuzz
seed encrypted_headers 01 -m3 -p fuzz -hp
seed comment 02 -m0 --comment ../script.txt
seed descriptor 02 -m0 --acl readme.txt 'O:BAD:P(A;;FA;;;BA)(D;;FW;;;S-1-5-21-1-2-3-1001)' --stream readme.txt note ../script.txt
seed volumes 02 -m0 -v 600
seed volumes_old_names 02 -m3 -v 700 --old-names
seed volumes_encrypted 01 -m0 -v 900 -p fuzz -hp

# unicode_name: name fields of file blocks as tev stores them. Each archive
# holds one file; its block follows the 7-byte marker and the 13-byte
# archive block, with the name size at +26 and the name at +32.
out=$corpus/unicode_name
mkdir -p "$out"
n=0
for name in "$(printf '\xc3\xa9t\xc3\xa9.txt')" "$(printf 'dir/\xd0\xb4\xd0\xbe\xd0\xbc/\xe6\x97\xa5\xe6\x9c\xac.txt')" \
    "$(printf 'caf\xc3\xa9 \xe2\x82\xac 100.txt')" "$(printf 'a/b/\xf0\x9f\x98\x80.txt')"; do
  rm -rf one a.tev && mkdir -p "one/$(dirname "$name")" && echo x >"one/$name"
  (cd one && "$tev" a -y -m0 ../a.tev "$name" >/dev/null)
  size=$(od -An -tu2 -j46 -N2 a.tev | tr -d ' ')
  n=$((n + 1))
  dd if=a.tev of="$out/name$n" bs=1 skip=52 count="$size" status=none
done
printf '..\\..\\x\0\x01\x00' >"$out/parent_references"

# comment: byte 0 (bit 0: UTF-16, bit 1: a wrong unpacked size), the text.
out=$corpus/comment
mkdir -p "$out"
{ printf '\x00'; cat script.txt; } >"$out/narrow"
{ printf '\x01'; iconv -f UTF-8 -t UTF-16LE "files/docs/$(printf '\xc3\xa9t\xc3\xa9 \xd0\xb4\xd0\xbe\xd0\xbc.txt')"; } >"$out/utf16"
{ printf '\x02'; cat script.txt; } >"$out/wrong_size"

# script and html_text: texts as a script and its viewer pages hold them.
out=$corpus/script
mkdir -p "$out"
cp script.txt "$out/blocks"
printf 'Path=%%ProgramFiles%%\\Demo\r\nShortcut=P,"docs\\read me.txt" /x,"A ""B""",Readme\r\nSilent=1\r\nOverwrite=2\r\n' >"$out/arguments"
printf 'License=Terms\n{\nYou agree.\n\n  Indented\n}\nDelete=%%TEMP%%\\x\nSavePath\n' >"$out/license"
out=$corpus/html_text
mkdir -p "$out"
printf '<html><style>p{color:red}</style><p>One &amp; two</p><br>Three\r\n</html>' >"$out/page"
printf 'Plain text\n\n\n   with   spaces\n' >"$out/plain"
printf '<P>Upper</P><BR>&nbsp;&#1234;<a href="x">link</a>' >"$out/mixed_case"

# sddl: byte 0 even and a text, or odd and descriptor bytes made from one.
out=$corpus/sddl
mkdir -p "$out"
printf '\x00O:BAG:SYD:PAI(A;OICI;FA;;;BA)(D;;FW;;;S-1-5-21-1-2-3-1001)S:AR(AU;SAFA;0x1F01FF;;;WD)' >"$out/text"
printf '\x00D:NO_ACCESS_CONTROL' >"$out/null_list"
# The stored bytes of an "ACL" service block: its name at +32 of the block,
# its packed size at +7, its data right after the header (size at +5).
rm -f a.tev
(cd files && "$tev" a -y -m0 --acl readme.txt 'O:BAG:BUD:(A;CI;GRGX;;;AU)(AL;NP;RCSDWDWO;;;SY)' ../a.tev readme.txt >/dev/null)
block=$(( $(grep -obUa ACL a.tev | head -1 | cut -d: -f1) - 32 ))
head_size=$(od -An -tu2 -j$((block + 5)) -N2 a.tev | tr -d ' ')
data_size=$(od -An -tu4 -j$((block + 7)) -N4 a.tev | tr -d ' ')
{ printf '\x01'; dd if=a.tev bs=1 skip=$((block + head_size)) count="$data_size" status=none; } >"$out/stored"

# message_table: the messages area tev sfx --lang attaches for each shipped
# translation, from its marker to the zero that ends it. tev finds the stub
# as it always does (TEV_SFX_STUB, or the installed one).
out=$corpus/message_table
mkdir -p "$out"
for translation in "$(dirname "$corpus")"/../../translations/*.txt; do
  lang=$(basename "$translation" .txt)
  rm -f s.exe
  (cd files && "$tev" sfx -y -m0 --lang "$translation" ../s.exe readme.txt >/dev/null)
  start=$(grep -obUaF '***messages**' s.exe | head -1 | cut -d: -f1)
  tail -c +$((start + 1)) s.exe | head -z -n 1 >"$out/$lang"
done
