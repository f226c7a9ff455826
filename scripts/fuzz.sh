#!/usr/bin/env bash
# libFuzzer runs (clang, ASan + UBSan) of the fuzz targets, each started from
# its checked-in seed corpus. Fails when a target finds anything.
#   scripts/fuzz.sh [--cpu] [--keep DIR] [SECONDS, default 60] [target...]
# Without options: a short run of SECONDS of wall time per target (CI's smoke).
# --cpu: SECONDS of the fuzzer's own processor time, however loaded the
#   machine is; the run is niced so it only takes what others leave.
# --keep DIR: new inputs are kept in DIR/<target>, and a later run goes on
#   from them (the long runs of tests/fuzz/README.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cpu=0
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --cpu) cpu=1; shift ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    *) break ;;
  esac
done
seconds=${1:-60}
shift || true
build=$root/build/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEV_FUZZ=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# Processor seconds (user + system) of one process so far.
cpu_seconds() {
  local fields
  read -ra fields <"/proc/$1/stat" || return 1
  # Fields 14 and 15 count after the parenthesised name, which has no spaces here.
  echo $(((fields[13] + fields[14]) / $(getconf CLK_TCK)))
}

status=0
for target in "${targets[@]}"; do
  cmake --build "$build" -j2 --target "${target}_fuzz" >/dev/null
  if [ -n "$keep" ]; then
    work=$keep/$target
    mkdir -p "$work"
  else
    work=$(mktemp -d)
    cp "$root/tests/fuzz/corpus/$target"/* "$work"/
  fi
  log=$build/${target}.log
  options=(-max_len=16384 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/${target}-")
  if [ "$cpu" = 1 ]; then
    echo "fuzzing $target for ${seconds} processor seconds"
    nice -n 19 "$build/tests/fuzz/${target}_fuzz" "${options[@]}" "$work" "$root/tests/fuzz/corpus/$target" \
      >"$log" 2>&1 &
    fuzzer=$!
    while kill -0 $fuzzer 2>/dev/null; do
      used=$(cpu_seconds $fuzzer) || break
      [ "$used" -ge "$seconds" ] && { kill -INT $fuzzer; break; }
      sleep 5
    done
    wait $fuzzer && result=0 || result=$?
    # An interrupted run ends with 72 once its final statistics are out.
    if [ "$result" = 72 ] && grep -q 'run interrupted' "$log"; then result=0; fi
  else
    echo "fuzzing $target for ${seconds}s"
    [ -n "$keep" ] && seeds=("$root/tests/fuzz/corpus/$target") || seeds=()
    "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" "${options[@]}" "$work" "${seeds[@]}" \
      >"$log" 2>&1 && result=0 || result=$?
  fi
  if [ "$result" != 0 ]; then
    echo "$target: failure, see $log and $build/${target}-*" >&2
    tail -40 "$log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$log" | tail -2
  fi
  [ -n "$keep" ] || rm -rf "$work"
done
exit $status
