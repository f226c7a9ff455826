#!/usr/bin/env bash
# The stub on its own is a runnable Windows program under Wine and ends with
# the exit code its run decided.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$TEV_STUB" "$work/setup.exe"
set +e
(cd "$work" && bash "$TEV_SOURCE_DIR/scripts/wine-run.sh" setup.exe -s)
code=$?
set -e
echo "setup.exe -s exited with $code"
[ "$code" -eq 0 ]
