#!/usr/bin/env bash
# An installer with its own icon, version information and elevation runs
# and extracts silently; signed afterwards, it verifies and still extracts.
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_tree "$E2E_WORK/src"

cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/branded.exe" "Path=$(winpath "$E2E_WORK/out-branded")" -m3 \
  --icon "$TEV_SOURCE_DIR/res/tevsfx.ico" --version-info "ProductName=Acme Tools" \
  --version-info FileVersion=3.1.4 --version-info "CompanyName=Acme Ltd" --elevation highestAvailable \
  -- readme.txt docs
make_sfx "$E2E_WORK/unsigned.exe" "Path=$(winpath "$E2E_WORK/out-signed")" -m3 --version-info ProductName=Acme \
  -- readme.txt docs

cd "$E2E_WORK"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Test Signer" \
  >/dev/null 2>&1 || fail "openssl made no certificate"
osslsigncode sign -certs cert.pem -key key.pem -n "Acme" -in unsigned.exe -out signed.exe >/dev/null ||
  fail "osslsigncode could not sign"
osslsigncode verify -CAfile cert.pem -in signed.exe >verify.log 2>&1 || fail "the signature does not verify"

start_sfx "$E2E_WORK" branded.exe -s
wait_sfx
[ "$code" -eq 0 ] || fail "branded.exe -s exited with $code"
same_tree "$E2E_WORK/src" "$E2E_WORK/out-branded"

start_sfx "$E2E_WORK" signed.exe -s
wait_sfx
[ "$code" -eq 0 ] || fail "signed.exe -s exited with $code"
same_tree "$E2E_WORK/src" "$E2E_WORK/out-signed"
echo "identity and signing: ok"
