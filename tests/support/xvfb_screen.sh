#!/usr/bin/env bash
# Runs a command on a virtual X screen of its own, for the tests of geometry and input:
#   xvfb_screen.sh WIDTHxHEIGHT COMMAND [ARGS...]
# Xvfb picks a free display number itself (-displayfd), so tests running at once never share one;
# it listens on no TCP port and ends with the command, whose exit status this script returns.
set -euo pipefail
size=${1:?usage: xvfb_screen.sh WIDTHxHEIGHT COMMAND...}
shift

work=$(mktemp -d)
xvfb_pid=""
finish() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# Xvfb writes the display number once it accepts clients.
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb gave no display number" >&2; exit 1; }

status=0
DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
