#!/usr/bin/env bash
# Smoke test of the installed program on a real X server, run by scripts/package-test.sh while the
# package is installed:  bash tests/app/installed_smoke.sh [PROGRAM]   (as root)
# It gives installed_smoke.py an Xvfb of its own, a D-Bus session with the accessibility bus, and
# a private mount namespace whose /dev is an overlay with its upper layer in a temporary folder:
# there socat's link /dev/ttyV0 is made, where the serial tab looks for the ends of virtual pairs,
# and the machine's own /dev gains nothing.
set -euo pipefail
program=${1:-/usr/bin/corvane}
here=$(cd "$(dirname "$0")" && pwd)

if [ "${CORVANE_SMOKE_NAMESPACE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "smoke test: needs root for its mount namespace" >&2; exit 1; }
  exec env CORVANE_SMOKE_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$program"
fi

work=$(mktemp -d)
mounted=()
finish() {
  local status=$?
  local index
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[$index]}" 2>/dev/null || umount -l "${mounted[$index]}" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

# The pty and shared-memory file systems under /dev are mounts of their own: kept aside, then put
# back on top of the overlay.
mkdir -p "$work/upper" "$work/overlay-work" "$work/pts" "$work/shm" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
mount --bind /dev/pts "$work/pts" && mounted+=("$work/pts")
mount --bind /dev/shm "$work/shm" && mounted+=("$work/shm")
mount -t overlay overlay -o "lowerdir=/dev,upperdir=$work/upper,workdir=$work/overlay-work" /dev && mounted+=(/dev)
mount --bind "$work/pts" /dev/pts && mounted+=(/dev/pts)
mount --bind "$work/shm" /dev/shm && mounted+=(/dev/shm)

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
  bash "$here/../support/xvfb_screen.sh" 1920x1080 \
  dbus-run-session -- /usr/bin/python3 "$here/installed_smoke.py" "$program" "$work"
language=$(sed -n 's/^language=//p' "$work/home/.config/Quorl/VorizuZovivede.conf" 2>/dev/null || true)
[ "$language" = zh ] || { echo "smoke test: the close sequence stored language '$language', not zh" >&2; exit 1; }
echo "smoke test: passed"
