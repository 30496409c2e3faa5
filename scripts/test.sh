#!/usr/bin/env bash
# Builds the test suite and runs all of it. With --sanitize the build uses AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks fail the run) in a build folder of its own. CORVANE_QT=6 builds
# against Qt 6 instead of Qt 5, in build folders of their own (build/test-qt6, build/asan-qt6).
set -euo pipefail
cd "$(dirname "$0")/.."

export CORVANE_QT=${CORVANE_QT:-5}
suffix=""
[ "$CORVANE_QT" = 5 ] || suffix=-qt$CORVANE_QT
build_dir=build/test$suffix
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build/asan$suffix
  sanitize="address,undefined"
  shift
fi

bash scripts/setup.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON -DCORVANE_QT="$CORVANE_QT" \
  -DCORVANE_SANITIZE="$sanitize" -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir"

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
