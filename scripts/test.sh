#!/usr/bin/env bash
# Builds the test suite and runs all of it. With --sanitize the build uses AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks fail the run) in a build folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build/test
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build/asan
  sanitize="address,undefined"
  shift
fi

bash scripts/setup.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE="$sanitize" -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir"

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
