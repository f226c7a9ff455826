#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own headless prefix.
# Used as CMAKE_CROSSCOMPILING_EMULATOR and by the end-to-end tests.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh"
exec wine "$@"
