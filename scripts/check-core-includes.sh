#!/usr/bin/env bash
# Core code goes into the runtime-free stub: it may include only the
# freestanding C headers and <new>, never the C or C++ library.
set -euo pipefail
src=$1
bad=$(grep -rnE '^\s*#\s*include\s*<[^>]+>' "$src" \
        --include='*.h' --include='*.cpp' --include='*.inc' \
        --exclude-dir=pack \
      | grep -vE '_posix\.cpp:' \
      | grep -vE '_win32\.(cpp|h):' \
      | grep -vE '#\s*include\s*<(stdint\.h|stddef\.h|stdarg\.h|limits\.h|new)>' || true)
if [ -n "$bad" ]; then
  echo "standard headers in core code (use base/ instead):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "core includes: ok"
