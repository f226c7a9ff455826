# Sourced by the command-line tests: a scratch folder removed at the end, a
# failure count, and the checks they share. Each test ends with `finish`.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_code() {  # expected-code description command...
  local expected=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local code=$?
  if [ "$code" -ne "$expected" ]; then
    fail "$what: exit code $code, expected $expected"
    cat "$work/err"
  fi
}

expect_text() {  # file pattern description
  grep -q -- "$2" "$1" || { fail "$3: no '$2' in"; cat "$1"; }
}

finish() {
  [ "$failures" -eq 0 ] && echo "all passed"
  exit "$failures"
}
