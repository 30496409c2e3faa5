#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s), all at
# once. Seeds come from fuzz/corpus/<target>/; new inputs go to a scratch folder. A crash fails the
# run and leaves its input in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/setup.sh
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=address,undefined -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz

mkdir -p build/fuzz/artifacts
pids=()
names=()
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work=build/fuzz/work/$name
  rm -rf "$work" && mkdir -p "$work"
  ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/artifacts/"$name"- "$work" fuzz/corpus/"$name" >build/fuzz/"$name".log 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' build/fuzz/"${names[$i]}".log | awk '{print $2}') runs)"
  else
    echo "fuzz ${names[$i]}: FAILED, see build/fuzz/${names[$i]}.log"
    tail -n 40 build/fuzz/"${names[$i]}".log
    failed=1
  fi
done
exit $failed
