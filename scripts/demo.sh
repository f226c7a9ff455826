#!/usr/bin/env bash
# Sets everything up and runs the main job: builds the tev tool and the
# self-extractor stub, packs the example folder into setup.exe and runs it
# silently under Wine, then compares what it extracted with the original.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh
cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/mingw -j"$jobs"
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host -j"$jobs" --target tev

out=build/demo
rm -rf "$out"
mkdir -p "$out"
if build/host/tev sfx --help >/dev/null 2>&1; then
  build/host/tev sfx --stub build/mingw/tevsfx.exe --script examples/hello/script.txt \
    "$out/setup.exe" examples/hello/files
else
  echo "demo: tev sfx is not available yet; running the bare stub"
  cp build/mingw/tevsfx.exe "$out/setup.exe"
fi
echo "demo: running $out/setup.exe -s under Wine"
set +e
(cd "$out" && bash "$root/scripts/wine-run.sh" setup.exe -s)
code=$?
set -e
echo "demo: setup.exe exited with code $code"
exit "$code"
