#!/usr/bin/env bash
# Builds the tool (Release) and starts it; arguments go to the program. CORVANE_QT=6 builds it
# against Qt 6, in build/release-qt6.
set -euo pipefail
cd "$(dirname "$0")/.."
export CORVANE_QT=${CORVANE_QT:-5}
build=build/release
[ "$CORVANE_QT" = 5 ] || build=$build-qt$CORVANE_QT
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_QT="$CORVANE_QT" \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target corvane
# --help and --version answer without a display.
case "${1:-}" in -h | --help | -v | --version) exec "$build"/src/corvane "$@" ;; esac
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No graphical display was found, so the app cannot start here; run it under a virtual display with: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
exec "$build"/src/corvane "$@"
