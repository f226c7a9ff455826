#!/usr/bin/env bash
# The interactive run: the licence, the start dialog with the script's text,
# and the overwrite question answered with No for one file and Yes for another.
source "$(dirname "$0")/e2e_lib.sh"
start_display
mkdir -p "$E2E_WORK/src" "$E2E_WORK/out"
printf 'new keep\r\n' >"$E2E_WORK/src/keep.txt"
printf 'new file\r\n' >"$E2E_WORK/src/added.txt"
printf 'new replace\r\n' >"$E2E_WORK/src/replace.txt"
printf 'old keep\r\n' >"$E2E_WORK/out/keep.txt"
printf 'old replace\r\n' >"$E2E_WORK/out/replace.txt"

script="Title=Example setup
Text
{
<h3>Example application</h3>
<p>Press <b>Install</b> to unpack   three files.</p>
}
License=End-user terms
{
<p>You may use this example freely.</p>
<p>It comes without any warranty.</p>
}
Path=$(winpath "$E2E_WORK/out")
"
cd "$E2E_WORK/src"
make_sfx "$E2E_WORK/setup.exe" "$script" -- keep.txt added.txt replace.txt

start_sfx "$E2E_WORK" setup.exe
licence=$(wait_window "End-user terms")
screenshot licence-dialog
press "$licence" Return
wait_gone "$licence"

start=$(wait_window "Example setup")
screenshot start-dialog
# The dialog opens with the focus on Install (Space presses it), and not on
# the text, which would then show all selected: mostly dark pixels.
dark=$(import -window "$start" png:- | convert - -colorspace Gray -threshold 35% -format '%[fx:round(100*(1-mean))]' info:)
[ "$dark" -lt 15 ] || fail "the start dialog opens with $dark% dark pixels: its text is selected"
press "$start" space

question=$(wait_window "Confirm file replace")
screenshot overwrite-question
press "$question" n
wait_gone "$question"
question=$(wait_window "Confirm file replace")
press "$question" y

wait_sfx
[ "$code" -eq 0 ] || fail "setup.exe exited with $code"
[ "$(cat "$E2E_WORK/out/keep.txt")" = $'old keep\r' ] || fail "keep.txt was replaced after No"
cmp -s "$E2E_WORK/src/replace.txt" "$E2E_WORK/out/replace.txt" || fail "replace.txt was kept after Yes"
cmp -s "$E2E_WORK/src/added.txt" "$E2E_WORK/out/added.txt" || fail "added.txt was not extracted"
echo "dialogs: ok"
