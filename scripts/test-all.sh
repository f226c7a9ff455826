#!/usr/bin/env bash
# Sets everything up and runs every test: host unit tests, the same under
# ASan+UBSan, the stub's image checks, end-to-end runs under Wine and a short
# fuzzing smoke run. Exits non-zero when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh

step() { printf '\n==== %s ====\n' "$*"; }

step "stub (MinGW, i686)"
cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DTEV_WERROR=ON >/dev/null
cmake --build build/mingw -j"$jobs"
ctest --test-dir build/mingw --output-on-failure
# The demo configures without TEV_WERROR; its stub packer is built that way too.
cmake -S . -B build/mingw-demo -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/mingw-demo --target tev_stubpack

step "host (tests, tool, end-to-end under Wine)"
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEV_WERROR=ON \
  -DTEV_STUB="$root/build/mingw/tevsfx.exe" >/dev/null
cmake --build build/host -j"$jobs"
ctest --test-dir build/host --output-on-failure -j"$jobs"

step "Debian package (contents, and an installer made by the unpacked tev)"
bash scripts/check-package.sh build/host

step "host under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEV_WERROR=ON -DTEV_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs"

if [ -x scripts/fuzz.sh ]; then
  step "fuzzing smoke run (clang, libFuzzer)"
  bash scripts/fuzz.sh 20  # seconds per target: eleven targets
fi
step "all tests passed"
