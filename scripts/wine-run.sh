#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's headless prefix.
# Used as CMAKE_CROSSCOMPILING_EMULATOR and by the end-to-end tests.
set -uo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-env.sh" || exit 125
exec wine "$@"
