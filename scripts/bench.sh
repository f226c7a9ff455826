#!/usr/bin/env bash
# Builds one benchmark program in an optimised tree and runs it:
#   scripts/bench.sh crypt    -> tests/bench/crypt_bench.cpp
# Further arguments go to the program (scripts/bench.sh lz decode).
set -euo pipefail
name=${1:?usage: scripts/bench.sh <name of tests/bench/<name>_bench.cpp> [argument...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTEV_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target "${name}_bench" >/dev/null
"$build/tests/${name}_bench" "$@"
