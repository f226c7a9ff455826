#!/bin/bash
# tev sfx checks the script before it builds: a table of scripts with the
# messages they must draw; --strict refuses them; tev c --check checks a
# self-extractor already made.
: "${TEV:?path of the built tev}"
source "$(dirname "$0")/cli_lib.sh"

cd "$work"
mkdir -p dist/bin dist/docs
echo program >dist/setup.exe
echo tool >dist/bin/tool.exe
echo text >"dist/docs/read me.txt"
head -c 4096 /dev/zero >stub.exe
export TEV_SFX_STUB=$work/stub.exe

# Script (printf format) | the message expected on stderr, "" for none.
cases=(
  '; comment\nTitle=App\nPath=App\nSetup=setup.exe /q\n'         ''
  'Setup="setup.exe" /S\nPresetup=bin\\tool.exe\nPresetup=bin\\tool\n' ''
  'Setup=%%TEMP%%\\x.exe\nSetup=C:\\Windows\\notepad.exe\n'          ''
  'Shortcut=P,"docs\\read me.txt" /x,App,Readme\nShortcut=D,bin\\tool.exe -v\n' ''
  'Title=A\r\nSeutp=setup.exe\r\n'                                 ':2: warning: unknown command .Seutp. (did you mean Setup?)'
  'Frobnicate=1\n'                                                 ':1: warning: unknown command .Frobnicate.;'
  'Path = App\n'                                                   ':1: warning: spaces around the command name Path'
  'Title=A\nthis is not a command\n'                               ':2: warning: not a command (NAME=VALUE)'
  'Setup=\n'                                                       ':1: warning: Setup needs a value'
  'Setup=install.exe /q\n'                                         ":1: warning: Setup program 'install.exe' is not in the archive"
  'Title=A\nPresetup="my prep.exe" -x\n'                           ":2: warning: Presetup program 'my prep.exe' is not in the archive"
  'Shortcut=D,docs\\missing.txt\n'                                 ":1: warning: Shortcut target 'docs\\\\missing.txt' is not in the archive"
  'Shortcut=Q,setup.exe\n'                                         ":1: warning: Shortcut kind 'Q' is not D, P, S or T"
  'Silent=3\n'                                                     ':1: warning: Silent=3 is out of range (0, 1 or 2); the self-extractor takes it as 3'
  'Silent=yes\n'                                                   ':1: warning: Silent=yes is out of range .* takes it as 2'
  'Overwrite=12\n'                                                 ':1: warning: Overwrite=12 is out of range .* takes it as 1'
  'Overwrite=all\n'                                                ':1: warning: Overwrite=all is out of range .* ignores it'
  'License=Terms\n{\n}\n'                                          ':1: warning: License has no text'
  'Title=A\nLicense=Terms\n'                                       ':2: warning: License has no text'
  'Text\n{\nHello\n'                                               ":1: warning: the block opened with '{' is not closed"
  'License\nYou agree.\nSilent=1\n'                                ':1: warning: the block has no .{. ... .}. around it'
  'License\nYou agree.\nSilent=1\n'                                ":3: warning: 'Silent=1' inside the block of line 1 is also run as the command Silent"
  'Title=A\n}\n'                                                   ":2: warning: '}' closes no block"
  '{\nTitle=A\n'                                                   ":1: warning: '{' opens no block"
  'Title=A\n\0Setup=setup.exe\n'                                   ':2: warning: a zero byte ends the script here'
)

for ((i = 0; i < ${#cases[@]}; i += 2)); do
  printf "${cases[i]}" >script.txt
  expected=${cases[i + 1]}
  rm -f setup.exe
  "$TEV" sfx --script script.txt setup.exe -C dist . >out 2>err </dev/null
  code=$?
  [ "$code" -eq 0 ] || fail "case $((i / 2)): exit code $code without --strict"
  if [ -z "$expected" ]; then
    [ -s err ] && { fail "case $((i / 2)) ('${cases[i]}'): unexpected messages:"; cat err; }
    continue
  fi
  grep -q -- "^script.txt$expected" err || { fail "case $((i / 2)): no '$expected' in:"; cat err; }

  # The same script in a self-extractor, checked afterwards.
  "$TEV" c --check setup.exe >out 2>err </dev/null
  code=$?
  [ "$code" -eq 1 ] || fail "case $((i / 2)): tev c --check exit code $code, expected 1"
  grep -q -- "^setup.exe$expected" err || { fail "case $((i / 2)): tev c --check: no '$expected' in:"; cat err; }

  rm -f setup.exe
  "$TEV" sfx --strict --script script.txt setup.exe -C dist . >out 2>err </dev/null
  code=$?
  [ "$code" -eq 2 ] || fail "case $((i / 2)): exit code $code with --strict, expected 2"
  [ -e setup.exe ] && fail "case $((i / 2)): setup.exe made despite --strict"
  grep -q -- "^script.txt${expected/warning/error}" err || { fail "case $((i / 2)): --strict: no error in:"; cat err; }
done

# A clean self-extractor passes tev c --check and --strict quietly.
printf 'Title=App\nSetup=setup.exe\n' >script.txt
"$TEV" sfx --script script.txt -C dist setup.exe . >/dev/null 2>&1 </dev/null
"$TEV" c --check --strict setup.exe >out 2>err </dev/null
code=$?
[ "$code" -eq 0 ] && [ ! -s out ] && [ ! -s err ] || { fail "clean script: tev c --check --strict gave $code"; cat out err; }

finish
