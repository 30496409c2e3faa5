#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs those that exercise worker threads (label
# "threads"). Reports inside Qt itself are suppressed in tests/tsan.supp, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=thread -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" -L threads "$@"
