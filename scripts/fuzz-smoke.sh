#!/usr/bin/env bash
# A short libFuzzer run (clang, ASan + UBSan) of every fuzz target, each
# started from its checked-in seed corpus. Fails when a target finds anything.
# Usage: scripts/fuzz-smoke.sh [seconds per target, default 60] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEV_FUZZ=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
status=0
for target in "${targets[@]}"; do
  cmake --build "$build" -j2 --target "${target}_fuzz" >/dev/null
  work=$(mktemp -d)
  cp "$root/tests/fuzz/corpus/$target"/* "$work"/
  echo "fuzzing $target for ${seconds}s"
  if ! "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=16384 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/${target}-" "$work" \
      >"$build/${target}.log" 2>&1; then
    echo "$target: failure, see $build/${target}.log and $build/${target}-*" >&2
    tail -40 "$build/${target}.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$build/${target}.log" | tail -2
  fi
  rm -rf "$work"
done
exit $status
