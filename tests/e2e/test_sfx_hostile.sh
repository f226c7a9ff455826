#!/usr/bin/env bash
# The hostile-archive corpus through the stub: each archive after the stub,
# run silently from its destination folder, every error box and the closing
# dialog answered, a missing volume cancelled. Each case must give its exit
# code, exactly the files it lists, and nothing beside the destination.
source "$(dirname "$0")/e2e_lib.sh"
start_display
corpus=$TEV_SOURCE_DIR/tests/data/hostile

# answer_until_done: dismisses what the stub shows until it ends; the start
# dialog is closed only once the summary box has gone (before, Return would
# reach it while it still works).
answer_until_done() {
  local id summarised=0
  while kill -0 "$wine_pid" 2>/dev/null; do
    if id=$(xdotool search --onlyvisible --name "^Next volume is required\$" 2>/dev/null | head -1) && [ -n "$id" ]; then
      press "$id" Escape
    elif id=$(xdotool search --onlyvisible --name "^Error\$" 2>/dev/null | head -1) && [ -n "$id" ]; then
      sleep 0.5
      press "$id" Return
      summarised=1
    elif [ $summarised = 1 ] && id=$(xdotool search --onlyvisible --name "self-extracting archive" 2>/dev/null | head -1) &&
        [ -n "$id" ]; then
      sleep 0.5
      press "$id" Return
    fi
    sleep 0.5
  done
  wait_sfx
}

failures=0
while read -r archive want files; do
  case $archive in '#'*|'') continue ;; esac
  base=${archive%.tev}
  run=$E2E_WORK/$base
  mkdir -p "$run/in" "$run/a/b/out"
  cat "$TEV_STUB" "$corpus/$archive" >"$run/in/$base.exe"
  for volume in "$corpus/${archive%%.*}".*; do
    [ "$volume" = "$corpus/$archive" ] || cp "$volume" "$run/in/$(basename "${volume%.tev}").exe"
  done
  start_sfx "$run/a/b/out" "$(winpath "$run/in/$base.exe")" -s
  answer_until_done
  expected=$( [ "$files" = - ] || printf '%s\n' $files | sort)
  found=$(cd "$run/a/b/out" && find . -type f | sed 's|^\./||' | sort)
  beside=$(cd "$run" && find . -mindepth 1 -not -path './in*' -not -path './a' -not -path './a/b' -not -path './a/b/out*')
  problem=""
  [ "$code" -eq "$want" ] || problem+=" exit code $code, expected $want;"
  [ "$found" = "$expected" ] || problem+=" the destination holds [$(echo $found)], expected [$(echo $expected)];"
  [ -z "$beside" ] || problem+=" written outside the destination: $beside;"
  if [ -n "$problem" ]; then
    echo "FAIL: $archive:$problem" >&2
    tail -5 "$E2E_WORK/wine.log" >&2
    failures=$((failures + 1))
  else
    echo "$archive: ok"
  fi
done <"$corpus/cases.txt"
[ "$failures" -eq 0 ] || fail "$failures hostile archives were not handled as they must be"
echo "hostile archives: ok"
