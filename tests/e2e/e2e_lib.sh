# Sourced by the end-to-end tests: a private X display, self-extractors made
# by `tev sfx`, runs of them under Wine, and the dialogs driven with xdotool.
# Needs TEV, TEV_STUB, TEV_PROBE and TEV_SOURCE_DIR (set by ctest).
set -euo pipefail
: "${TEV:?}" "${TEV_STUB:?}" "${TEV_PROBE:?}" "${TEV_SOURCE_DIR:?}"

E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tev-e2e.XXXXXX")
SHOTS=${TEV_SCREENSHOT_DIR:-$PWD/e2e-screenshots}
mkdir -p "$SHOTS"
xvfb_pid=""
wine_pid=""

e2e_cleanup() {
  if [ -n "$wine_pid" ]; then kill "$wine_pid" 2>/dev/null || true; fi
  # Wine's desktop process belongs to this test's display: end the server
  # with it, so the next test does not meet a desktop whose display is gone.
  WINEPREFIX=${TEV_WINEPREFIX:-$HOME/.cache/tevsfx/wine32} wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then import -window root "$SHOTS/failure-$(basename "$0" .sh).png" 2>/dev/null || true; fi
  if [ -f "$E2E_WORK/wine.log" ]; then tail -20 "$E2E_WORK/wine.log" >&2; fi
  exit 1
}

start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$E2E_WORK/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$E2E_WORK/display" ] && break
    sleep 0.1
  done
  [ -s "$E2E_WORK/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$E2E_WORK/display")"
  hold_wine_session
}

# make_sfx OUTPUT.exe SCRIPT_TEXT [tev options...] -- PATH...: run from the
# folder that holds PATH..., so the archived names are relative.
make_sfx() {
  local output=$1 script=$2
  shift 2
  local options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  printf '%s' "$script" >"$E2E_WORK/script.txt"
  "$TEV" sfx -y "${options[@]}" --stub "$TEV_STUB" --script "$E2E_WORK/script.txt" "$output" "$@" \
    >/dev/null || fail "tev sfx failed"
}

# start_sfx FOLDER PROGRAM [ARGS...]: runs the program under Wine in the background.
start_sfx() {
  local folder=$1
  shift
  (cd "$folder" && exec bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" "$@") >"$E2E_WORK/wine.log" 2>&1 &
  wine_pid=$!
}

# hold_wine_session (part of start_display): keeps one Wine program (a
# console waiting for input) running until the test ends. Between two runs
# the server would otherwise shut the desktop down while the next program
# starts, whose dialog then cannot be created or is destroyed unasked.
hold_wine_session() {
  mkfifo "$E2E_WORK/hold"
  bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" cmd <"$E2E_WORK/hold" >/dev/null 2>&1 &
  exec 8>"$E2E_WORK/hold"
}

# wait_sfx: waits for the program and sets `code` to its exit code.
wait_sfx() {
  code=0
  wait "$wine_pid" || code=$?
  wine_pid=""
}

# wait_window TITLE [SECONDS]: prints the id of the visible window so named.
wait_window() {
  local title=$1 limit=${2:-300} id=""
  for _ in $(seq "$limit"); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then
      sleep 1  # let it finish drawing
      echo "$id"
      return 0
    fi
    if [ -n "$wine_pid" ] && ! kill -0 "$wine_pid" 2>/dev/null; then fail "program ended before \"$title\" appeared"; fi
    sleep 1
  done
  fail "no window \"$title\" within ${limit}s"
}

# press WINDOW KEYS...: keyboard input to a dialog (its own message loop).
press() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}

# click WINDOW X Y WIDTH HEIGHT: clicks the point (X, Y) of a dialog whose
# template is WIDTH x HEIGHT dialog units (works without keyboard navigation).
click() {
  local window=$1 x=$2 y=$3 w=$4 h=$5 geometry px py
  geometry=$(xdotool getwindowgeometry --shell "$window")
  local WIDTH HEIGHT
  eval "$(grep -E '^(WIDTH|HEIGHT)=' <<<"$geometry")"
  px=$(( WIDTH * x / w ))
  py=$(( HEIGHT * y / h ))
  xdotool mousemove --window "$window" "$px" "$py" click 1
}

screenshot() {
  import -window root "$SHOTS/$1.png"
  echo "screenshot: $SHOTS/$1.png"
}

# same_tree A B: the files of B are byte for byte those of A.
same_tree() {
  diff -r "$1" "$2" >/dev/null || fail "extracted files differ from $1"
}

# Windows path of a folder under the Wine prefix's Z: drive.
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

# wait_gone WINDOW: waits until a dialog has closed.
wait_gone() {
  for _ in $(seq 120); do
    xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1" || return 0
    sleep 1
  done
  fail "window $1 did not close"
}

# A small tree of text, binary and empty files in nested folders.
make_tree() {
  local root=$1
  mkdir -p "$root/docs/deep"
  printf 'Read me first.\r\nSecond line.\r\n' >"$root/readme.txt"
  head -c 300000 /dev/urandom >"$root/docs/data.bin"
  seq 1 20000 >"$root/docs/deep/numbers.txt"
  : >"$root/docs/empty.txt"
}

# Two files for a damaged entry: good.txt, and bad.txt whose stored data
# damage_stored_data finds by its first bytes.
make_damage_sources() {
  local root=$1
  mkdir -p "$root"
  printf 'intact file\r\n' >"$root/good.txt"
  { printf 'DAMAGE-HERE'; seq 1 2000; } >"$root/bad.txt"
}

# Changes one byte of bad.txt's stored (-m0) data in the self-extractor EXE.
damage_stored_data() {
  local exe=$1 offset
  offset=$(LC_ALL=C grep -obUa 'DAMAGE-HERE' "$exe" | head -1 | cut -d: -f1)
  [ -n "$offset" ] || fail "the stored data was not found in $(basename "$exe")"
  printf 'd' | dd of="$exe" bs=1 seek="$offset" conv=notrunc status=none
}

# The probe program (tests/e2e/probe) that self-extractors start in these
# tests: each run of it appends a record of NAME=VALUE lines, ended by a line
# "end", to PROBE_LOG.
PROBE_LOG=$E2E_WORK/probe.log
TEV_PROBE_LOG=$(winpath "$PROBE_LOG")
export TEV_PROBE_LOG

# probe_records: the number of complete records.
probe_records() {
  if [ -f "$PROBE_LOG" ]; then grep -cx end "$PROBE_LOG" || true; else echo 0; fi
}

# probe_value N NAME: the value of NAME in the N-th record (the first is 1).
probe_value() {
  [ -f "$PROBE_LOG" ] || return 0
  awk -v n="$1" -v name="$2" '$0 == "end" { record++; next }
    record + 1 == n && index($0, name "=") == 1 { print substr($0, length(name) + 2); exit }' "$PROBE_LOG"
}

# unixpath WINDOWS_PATH: the file of a C: or Z: path of the Wine prefix.
unixpath() {
  local path=${1//\\//}
  case $path in
    [Zz]:*) echo "${path:2}" ;;
    [Cc]:*) echo "${TEV_WINEPREFIX:-$HOME/.cache/tevsfx/wine32}/drive_c${path:2}" ;;
    *) fail "not a path of the Wine prefix: $1" ;;
  esac
}

# wait_probe_records N: waits until N records are complete (a program that
# is not waited for may end after the self-extractor).
wait_probe_records() {
  for _ in $(seq 60); do
    [ "$(probe_records)" -ge "$1" ] && return 0
    sleep 1
  done
  fail "the probe recorded $(probe_records) runs, not $1"
}

# dump_dialogs FILE: records every visible dialog box (title, right-to-left
# layout, client size, each control's class|text|x,y,w,h) into FILE, by the
# probe's --dialogs mode.
dump_dialogs() {
  rm -f "$1"
  TEV_PROBE_LOG=$(winpath "$1") bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" "$TEV_PROBE" --dialogs \
    >>"$E2E_WORK/wine.log" 2>&1 || fail "the probe could not list the dialogs"
  [ -s "$1" ] || fail "the probe recorded no dialogs"
}

# expect_line FILE LINE WHAT: FILE holds LINE exactly.
expect_line() {
  grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "$3: no line '$2'"; }
}
