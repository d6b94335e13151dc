#!/bin/sh
# Wine's management service over network adapters this test makes: veth pairs
# with known indexes and addresses, in network, UTS and mount namespaces of
# their own, with a host name of their own. The gtest program lists them
# through the real enumerator and checks the System Id of every entry.
# Usage: wmi_adapters_wine_e2e.sh PATH-TO-wine-run.sh PATH-TO-wmi_adapters_wine_test.exe
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
run=$1
exe=$2
test_require_wine "$run" "$exe"
host=veth-host

# One veth pair a line: each end's name, ifindex and address, then whether the
# pair is up. The indexes follow neither the order the pairs are made in, nor
# the names, nor the addresses; one pair stays down.
pairs="nic-b 7 02:ab:cd:00:00:0a nic-d 3 02:ab:cd:00:00:01 down
nic-a 12 02:ab:cd:00:00:03 nic-c 5 02:ab:cd:00:00:0c up"

unshare -n -u -m ip link add probe0 type veth peer name probe1 2>/dev/null ||
  test_skip_all "making network, UTS and mount namespaces with veth adapters needs root"

# Wine lists both ends of every pair, down or up, in ascending ifindex order,
# and the loopback not at all; it writes addresses in lowercase, as given here.
adapters=$(echo "$pairs" | awk '{ print $2, $3; print $5, $6 }' | sort -n | awk '{ print $2 }' | paste -s -d ' ')

exec unshare -n -u -m sh -c '
  set -e
  echo "$1" >/proc/sys/kernel/hostname
  mount -t sysfs sysfs /sys  # so /sys/class/net shows this namespace
  ip link set dev lo up      # up, as on a running machine
  echo "$2" | while read -r a ai aaddr b bi baddr state; do
    ip link add name "$a" index "$ai" address "$aaddr" type veth peer name "$b" index "$bi" address "$baddr"
    [ "$state" = down ] || ip link set dev "$a" up
    [ "$state" = down ] || ip link set dev "$b" up
  done
  shift 2
  exec "$@"' sh "$host" "$pairs" \
  env SYSID_HOST_NAME="$host" SYSID_ADAPTERS="$adapters" "$run" --fresh-server "$exe"
