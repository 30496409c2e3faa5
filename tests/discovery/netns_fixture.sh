#!/usr/bin/env bash
# A network namespace holding known interfaces, for the discovery tests that list real ones.
#
#   netns_fixture.sh setup STATE      makes the namespace, writes its name to STATE
#   netns_fixture.sh run STATE CMD..  runs CMD inside it (CORVANE_DISCOVERY_NETNS set to its name)
#   netns_fixture.sh cleanup STATE    removes it and STATE
#
# Without root no namespace is made; run then starts CMD as it is and the tests skip themselves.
# Each build keeps its own STATE file, and the name carries a hash of that path and the pid of the
# setup, so two builds running at once never share or remove each other's namespace.
set -euo pipefail

action=${1:?usage: netns_fixture.sh setup|run|cleanup STATE [COMMAND...]}
state=${2:?state file missing}
shift 2

remove_namespace() {
  local ns
  ns=$(cat "$state" 2>/dev/null || true)
  if [ -n "$ns" ] && ip netns list | awk '{print $1}' | grep -qxF -- "$ns"; then
    ip netns del "$ns"
  fi
  rm -f "$state"
}

case "$action" in
setup)
  # Left over by a run that was interrupted before its cleanup.
  remove_namespace
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: no test namespace made; the discovery tests that need one will skip"
    : >"$state"
    exit 0
  fi
  ns="corvane-disc-$(printf '%s' "$state" | md5sum | cut -c1-8)-$$"
  ip netns add "$ns"
  echo "$ns" >"$state"
  n() { ip -n "$ns" "$@"; }
  n link set lo up
  # No dummy link type on this kernel: veth pairs give named links that can hold addresses.
  n link add enp3s0 type veth peer name wlan0
  n addr add 10.77.1.1/24 dev enp3s0
  n addr add 10.77.2.1/24 dev wlan0
  n addr add 10.77.3.1/16 dev wlan0
  n link set enp3s0 up
  n link set wlan0 up
  # bt0 stays down; its peer only has an IPv6 address.
  n link add bt0 type veth peer name sixonly0
  n addr add 10.77.4.1/24 dev bt0
  n addr add fd00:77::1/64 dev sixonly0 nodad
  n link set sixonly0 up
  # A name with the words of two kinds, and a down link whose name holds "UP".
  n link add ethwl0 type veth peer name UPlink0
  n addr add 10.77.5.1/24 dev ethwl0
  n addr add 10.77.6.1/30 dev UPlink0
  n link set ethwl0 up
  # Names that ip reads as keywords of "link show" unless they follow "dev": up (down) and dev
  # (up). Made with "name" for the same reason.
  n link add name up type veth peer name dev
  n addr add 10.77.7.1/24 dev up
  n addr add 10.77.8.1/24 dev dev
  n link set dev dev up
  echo "namespace $ns ready"
  n -br addr
  ;;
run)
  ns=$(cat "$state" 2>/dev/null || true)
  if [ -z "$ns" ]; then
    exec "$@"
  fi
  export CORVANE_DISCOVERY_NETNS="$ns"
  exec ip netns exec "$ns" "$@"
  ;;
cleanup)
  remove_namespace
  ;;
*)
  echo "unknown action: $action" >&2
  exit 2
  ;;
esac
