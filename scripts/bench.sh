#!/usr/bin/env bash
# Builds one benchmark program in an optimised tree and runs it:
#   scripts/bench.sh crypt    -> tests/bench/crypt_bench.cpp
# Further arguments go to the program (scripts/bench.sh lz decode: the
# decoding speeds alone; scripts/bench.sh lz ppm: the PPMd section and the
# mixed corpus alone; scripts/bench.sh lz fast: the fast levels' packing alone;
# scripts/bench.sh lz best: -m4 and -m5 with and without filters on the binary
# corpus beside xz -6; scripts/bench.sh lz profile text|binary [RUNS]: our
# decoding alone, to run under a profiler from build/bench/tests/lz_bench).
# On a shared virtual machine the processors need not run at the same speed:
# compare two builds in alternating runs pinned to one of them (taskset -c 0).
# TEV_BENCH_BUILD_TYPE=MinSizeRel builds at -Os, the stub's optimisation
# level, in a tree of its own (build/bench-minsizerel).
set -euo pipefail
name=${1:?usage: scripts/bench.sh <name of tests/bench/<name>_bench.cpp> [argument...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
type=${TEV_BENCH_BUILD_TYPE:-Release}
build=$root/build/bench
[ "$type" = Release ] || build=$build-${type,,}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$type" -DTEV_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target "${name}_bench" >/dev/null
"$build/tests/${name}_bench" "$@"
