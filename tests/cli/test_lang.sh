#!/bin/bash
# tev sfx --lang, tev lang and what tev l says of a translated self-extractor.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"

cd "$work"
mkdir in
echo hello >in/a.txt
head -c 4096 /dev/zero >stub.exe

# A shipped translation by name, found beside the build tree's tev.
expect_code 0 "--lang de" "$TEV" sfx --stub stub.exe --lang de setup.exe in
expect_text "$work/err" "the stub's texts cannot be read" "a stub without resources is not checked"
"$TEV" l setup.exe >list.txt
expect_text list.txt "messages area: Deutsch, code page 1252, [0-9]* entries, at offset 4096" "tev l names the translation"
expect_code 0 "the archive after the area" "$TEV" t setup.exe
expect_code 0 "--lang he" "$TEV" sfx -y --stub stub.exe --lang he setup.exe in
"$TEV" l setup.exe >list.txt
expect_text list.txt "messages area: עברית, code page 1255, [0-9]* entries, right-to-left, at offset 4096" \
  "tev l says right-to-left"
"$TEV" sfx -y --stub stub.exe plain.exe in >/dev/null 2>&1
"$TEV" l plain.exe >list.txt
grep -q "messages area" list.txt && fail "a self-extractor without translation shows a messages area"

# Refusals: nothing is made.
printf 'language "X"\ncodepage 1251\nmessage "Close" = "Zu"\nmessage "Error" = "Fehler ä"\n' >latin.txt
printf 'language "X"\ncodepage 1252\nmessage "Extracting %%s" = "%%s %%s"\n' >format.txt
printf 'language "X"\ncodepage 1252\nmesage "Close" = "Zu"\n' >typo.txt
printf 'MZ***messages** planted' >planted.exe
printf 'MZ Tev!\x1a\x07 almost a marker' >half-marked.exe
head -c 523265 /dev/zero >big-stub.exe
while read -r code reason args; do
  rm -f bad.exe
  # shellcheck disable=SC2086
  expect_code "$code" "--lang: $reason" "$TEV" sfx $args bad.exe in
  expect_text "$work/err" "$reason" "--lang $args"
  [ -e bad.exe ] && fail "bad.exe made despite: $reason"
done <<'CASES'
2 no such file, nor an installed translation --stub stub.exe --lang xx
2 latin.txt: line 4: the character ä (U+00E4) is not in code page 1251 --stub stub.exe --lang latin.txt
2 format.txt: line 3: the translation must keep the % conversions --stub stub.exe --lang format.txt
2 typo.txt: line 3: not a translation line --stub stub.exe --lang typo.txt
2 the stub holds a messages area at offset 2 --stub planted.exe
2 its translation would not be found --stub big-stub.exe --lang de
2 the stub holds the start of an archive marker --stub half-marked.exe --lang de
CASES

expect_code 2 "tev lang with an unknown option" "$TEV" lang --bogus
expect_code 2 "tev lang of a stub without resources" "$TEV" lang --stub stub.exe
expect_text "$work/err" "not a Windows program" "tev lang names why"

# With the real stub: the template lists its texts, the shipped translations
# match them, and a filled-in template builds without warnings.
if [ -n "${TEV_STUB:-}" ] && [ -f "$TEV_STUB" ]; then
  expect_code 0 "tev lang" "$TEV" lang --stub "$TEV_STUB"
  cp "$work/out" template.txt
  for line in 'message "Close" = ""' 'message "The file \\"%s\\" header is corrupt" = ""' \
    'scale STARTDLG 100\*100' 'dialog STARTDLG "Install" = ""' 'dialog REPLACEFILEDLG "No to A&ll" = ""' \
    'dialog ASKNEXTVOL "Insert a disk with this volume and press \\"OK\\" to try again'; do
    expect_text template.txt "$line" "the template"
  done
  sed -e 's/^language ""/language "Test"/' -e 's/^message "Close" = ""/message "Close" = "Shut"/' template.txt >filled.txt
  expect_code 0 "a filled-in template" "$TEV" sfx --stub "$TEV_STUB" --lang filled.txt filled.exe in
  [ -s "$work/err" ] && { fail "warnings for a template of the same stub"; cat "$work/err"; }
  # An existing translation brought to the stub's template keeps what it has.
  expect_code 0 "tev lang --from de" "$TEV" lang --stub "$TEV_STUB" --from de
  for line in 'language "Deutsch"' 'message "Close" = "Schließen"' 'scale REPLACEFILEDLG 110\*100' \
    'dialog STARTDLG "Install" = "Installieren"'; do
    expect_text "$work/out" "$line" "the template from de"
  done
  expect_code 2 "tev lang --from a missing file" "$TEV" lang --stub "$TEV_STUB" --from missing.txt
  for name in de ru he; do
    expect_code 0 "--lang $name with the real stub" "$TEV" sfx -y --stub "$TEV_STUB" --lang "$name" "$name.exe" in
    [ -s "$work/err" ] && { fail "$name: texts the stub does not have"; cat "$work/err"; }
  done
else
  echo "note: TEV_STUB not set; the template and the shipped translations are not checked against a stub"
fi

finish
