#!/usr/bin/env bash
# A self-extractor whose entries carry security descriptors and alternate
# streams, run silently under Wine. Wine takes the descriptors (SetFileSecurity
# succeeds) and writes a stream as a file named host:name beside its host;
# the host itself must come out whole, read-only again and with its time.
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_tree "$E2E_WORK/src"
chmod a-w "$E2E_WORK/src/docs/deep/numbers.txt"
printf '[ZoneTransfer]\r\nZoneId=3\r\n' >"$E2E_WORK/zone.txt"
printf 'second' >"$E2E_WORK/second.txt"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/secured.exe" "Path=$(winpath "$E2E_WORK/out")" \
  --acl docs "D:P(A;OICI;FA;;;BA)(A;OICI;0x1301BF;;;BU)" --acl readme.txt "O:BAG:SYD:(A;;FR;;;WD)" \
  --stream docs/deep/numbers.txt Zone.Identifier "$E2E_WORK/zone.txt" \
  --stream docs/deep/numbers.txt :second:\$DATA "$E2E_WORK/second.txt" -- readme.txt docs

start_sfx "$E2E_WORK" secured.exe -s
wait_sfx
[ "$code" -eq 0 ] || fail "secured.exe -s exited with $code"
diff -r -x '*:*' "$E2E_WORK/src" "$E2E_WORK/out" >/dev/null || fail "extracted files differ from the source"
host="$E2E_WORK/out/docs/deep/numbers.txt"
cmp -s "$E2E_WORK/zone.txt" "$host:Zone.Identifier" || fail "the first stream is not where Wine puts it"
cmp -s "$E2E_WORK/second.txt" "$host:second:\$DATA" || fail "the second stream is not where Wine puts it"
[ "$(stat -c %A "$host" | cut -c3)" = "-" ] || fail "the host of the streams is not read-only again"
[ "$(stat -c %Y "$host")" = "$(stat -c %Y "$E2E_WORK/src/docs/deep/numbers.txt")" ] ||
  fail "the host of the streams lost its time"
[ "$(find "$E2E_WORK/out" -name '*:*' | wc -l)" -eq 2 ] || fail "streams landed elsewhere"
echo "descriptors and streams under Wine: ok"
