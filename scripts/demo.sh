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
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release -DTEV_STUB="$root/build/mingw/tevsfx.exe" >/dev/null
cmake --build build/host -j"$jobs" --target tev

out=build/demo
rm -rf "$out"
mkdir -p "$out"
# The stub built above lies beside tev; entries are named relative to -C.
build/host/tev sfx --strict --script examples/hello/script.txt -C examples/hello/files "$out/setup.exe" .
build/host/tev l "$out/setup.exe"
echo "demo: running $out/setup.exe -s under Wine"
set +e
# A silent run still needs a display for its (hidden) dialog.
(cd "$out" && xvfb-run -a bash "$root/scripts/wine-run.sh" setup.exe -s)
code=$?
set -e
echo "demo: setup.exe exited with code $code"
[ "$code" -eq 0 ] || exit "$code"
diff -r examples/hello/files "$out/hello-demo"
echo "demo: $out/hello-demo holds exactly the packed files"
