#!/usr/bin/env bash
# Builds the benchmarks (RelWithDebInfo, in build/bench-release) and runs the named ones, or all
# of them one after the other. Arguments after -- go to each benchmark. The discovery benchmark
# runs inside a network namespace of its own (root only), like its tests.
#   bash scripts/bench.sh                      # every benchmark with its defaults
#   bash scripts/bench.sh bench_message_log    # one of them
#   CORVANE_QT=6 bash scripts/bench.sh         # built against Qt 6, in build/bench-release-qt6
set -euo pipefail
cd "$(dirname "$0")/.."

names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  names+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift

export CORVANE_QT=${CORVANE_QT:-5}
bash scripts/setup.sh
build=build/bench-release
[ "$CORVANE_QT" = 5 ] || build=$build-qt$CORVANE_QT
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=ON \
  -DCORVANE_QT="$CORVANE_QT" >/dev/null
cmake --build "$build"

if [ ${#names[@]} -eq 0 ]; then
  for bin in "$build"/bench/bench_*; do
    [ -f "$bin" ] && [ -x "$bin" ] && names+=("$(basename "$bin")")
  done
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for name in "${names[@]}"; do
  echo "== $name"
  if [ "$name" = bench_discovery ]; then
    state=$(mktemp -u /tmp/corvane-bench-ns.XXXXXX)
    bash tests/discovery/netns_fixture.sh setup "$state" >/dev/null
    bash tests/discovery/netns_fixture.sh run "$state" "$build/bench/$name" "$@" || true
    bash tests/discovery/netns_fixture.sh cleanup "$state" >/dev/null
  else
    "$build/bench/$name" "$@"
  fi
done
