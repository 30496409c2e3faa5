#!/usr/bin/env bash
# Builds the tool (Release) and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target corvane
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No graphical display was found, so the app cannot start here; run it under a virtual display with: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
exec build/release/src/corvane "$@"
