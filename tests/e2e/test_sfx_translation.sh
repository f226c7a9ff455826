#!/usr/bin/env bash
# Self-extractors translated by tev sfx --lang. German (through tev lang's
# template of the stub), scaled 120*110, after
# a damaged entry: the summary box and the start dialog in German, Install
# reading "Schließen", the dialog 20 % wider and 10 % taller than the English
# one. Hebrew: the start dialog in Hebrew and mirrored right to left. Wine
# takes its ANSI code page from LC_ALL, as Windows from the system locale.
source "$(dirname "$0")/e2e_lib.sh"
start_display
make_damage_sources "$E2E_WORK/src"
cd "$E2E_WORK/src"

client_size() { sed -n 's/^client=//p' "$1" | head -1; }

# The English dialog's size, the measure of the scaled one.
make_sfx "$E2E_WORK/english.exe" "Path=$(winpath "$E2E_WORK/out-en")" -m0 -- good.txt
LC_ALL=C.UTF-8 start_sfx "$E2E_WORK" english.exe
dialog=$(wait_window "Zelvik self-extracting archive")
LC_ALL=C.UTF-8 dump_dialogs "$E2E_WORK/english.txt"
press "$dialog" Escape
wait_sfx
IFS=x read -r width height <<<"$(client_size "$E2E_WORK/english.txt")"

# The German translation brought to this stub's template, the start dialog scaled.
"$TEV" lang --stub "$TEV_STUB" --from de | sed 's/^scale STARTDLG 100\*100$/scale STARTDLG 120*110/' \
  >"$E2E_WORK/de-scaled.txt" || fail "tev lang failed"
grep -qx 'scale STARTDLG 120\*110' "$E2E_WORK/de-scaled.txt" || fail "no scale line in the template"
make_sfx "$E2E_WORK/german.exe" "Path=$(winpath "$E2E_WORK/out-de")" -m0 --lang "$E2E_WORK/de-scaled.txt" -- good.txt bad.txt
damage_stored_data "$E2E_WORK/german.exe"
export LC_ALL=de_DE.UTF-8
start_sfx "$E2E_WORK" german.exe -s
box=$(wait_window "Fehler")
screenshot translated-error-box
dump_dialogs "$E2E_WORK/german-box.txt"
expect_line "$E2E_WORK/german-box.txt" "dialog=Fehler" "the summary box's caption"
grep -q "^control=Static|Einige Installationsdateien sind beschädigt\." "$E2E_WORK/german-box.txt" ||
  { cat "$E2E_WORK/german-box.txt" >&2; fail "the summary box's text is not translated"; }
press "$box" Return
wait_gone "$box"
dialog=$(wait_window "Selbstentpackendes Zelvik-Archiv")
screenshot translated-scaled
dump_dialogs "$E2E_WORK/german.txt"
for control in "Button|Schließen|" "Button|Abbrechen|" "Button|&Durchsuchen...|" "Static|&Zielordner|" \
  "Static|Fortschritt der Installation|"; do
  grep -qF "control=$control" "$E2E_WORK/german.txt" || { cat "$E2E_WORK/german.txt" >&2; fail "no $control"; }
done
IFS=x read -r scaledWidth scaledHeight <<<"$(client_size "$E2E_WORK/german.txt")"
near() { [ $(( $1 - $2 )) -le 2 ] && [ $(( $2 - $1 )) -le 2 ]; }
near "$scaledWidth" $(( width * 120 / 100 )) && near "$scaledHeight" $(( height * 110 / 100 )) ||
  fail "the scaled dialog is ${scaledWidth}x$scaledHeight, the English one ${width}x$height"
press "$dialog" Return  # Install, now "Schließen"
wait_sfx
[ "$code" -eq 3 ] || fail "the damaged entry exited with $code"

make_sfx "$E2E_WORK/hebrew.exe" "Title=Hebrew test
Path=$(winpath "$E2E_WORK/out-he")" -m0 --lang he -- good.txt
export LC_ALL=he_IL.UTF-8
start_sfx "$E2E_WORK" hebrew.exe
dialog=$(wait_window "Hebrew test")
screenshot right-to-left
dump_dialogs "$E2E_WORK/hebrew.txt"
expect_line "$E2E_WORK/hebrew.txt" "rtl=1" "the Hebrew dialog's layout"
for control in "Button|התקנה|" "Button|ביטול|" "Static|&תיקיית יעד|" "Static|התקדמות ההתקנה|"; do
  grep -qF "control=$control" "$E2E_WORK/hebrew.txt" || { cat "$E2E_WORK/hebrew.txt" >&2; fail "no $control"; }
done
press "$dialog" Return
wait_sfx
[ "$code" -eq 0 ] || fail "the Hebrew installer exited with $code"
cmp -s "$E2E_WORK/src/good.txt" "$E2E_WORK/out-he/good.txt" || fail "good.txt was not extracted"
echo "translations: ok"
