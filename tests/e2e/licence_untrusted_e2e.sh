#!/bin/sh
# Licences on a machine whose adapters are not the system's own (Linux):
# without SYSTEMID_LICENCE_ANY_SOURCE the library must refuse a made-up
# /sys/class/net and a process outside the initial user namespace
# (UNTRUSTED_MACHINE, 9), while the real sysfs of a fresh network namespace
# still counts (VALID for the name-only Id, the computer name set in the test's
# UTS namespace). With the flag every case is VALID.
# Usage: licence_untrusted_e2e.sh PATH-TO-systemid PATH-TO-licence_driver
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
test_require NAMESPACES
systemid=$1
driver=$2
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')
now=$(date -u -d 2026-06-01T12:00:00Z +%s)
licence_keys "$work" "$here/../../docs/licence-format.md"

# A made-up tree (files in the temporary folder, not sysfs).
adapter "$work/net" enp1s0 2 00:1a:2b:3c:4d:5e yes

# Each way of running a command: the made-up tree; the real /sys/class/net
# from a user namespace (root mapped, the host's network); a fresh network
# namespace with its own sysfs mounted (only "lo", so entry 0, the name, is
# the one Id), host srv1 in each.
fake() { machine srv1 "$work/net" "$@"; }
userns() { unshare -U -r -u sh -c 'hostname srv1 && exec "$@"' sh "$@"; }
fresh_net() {
  unshare -u -m -n sh -c 'hostname srv1 && mount -t sysfs none /sys && exec "$@"' sh "$@"
}

# entry_id HOW ENTRY: the System Id systemid shows for that entry there.
entry_id() { "$1" "$systemid" --list 2>/dev/null | awk -F"$t" -v e="$2" '$1 == e { print $3 }'; }

# expect_outcome LABEL HOW LICENCE FLAGS OUTCOME
expect_outcome() {
  got=$("$2" "$driver" check "$work/$3" "$work/public.pem" "Test Product" "$now" "$4" 2>&1)
  check "$1" "$5" "$(echo "$got" | cut -f1)"
}

# The user namespace's cases where this system makes them.
hows="fake fresh_net"
userns_cases=""
if test_skip_unless USERNS "the user namespace cases"; then
  hows="fake userns fresh_net" userns_cases=yes
fi
for how in $hows; do
  entry=1 any=any
  [ "$how" = fresh_net ] && entry=0 any=any,name
  id=$(entry_id "$how" "$entry")
  if [ -z "$id" ]; then
    check "$how: entry $entry listed" listed "nothing"
    continue
  fi
  issue "$work" "$how" 'Product: Test Product' 'Issued: 2026-01-10' "System-Id: $id"
  # With the flag the source does not matter.
  expect_outcome "$how: any source" "$how" "$how" "$any" 0
done
# Expectations without the flag (the behaviour this test waits for):
expect_outcome "made-up tree: untrusted" fake fake plain 9
[ -z "$userns_cases" ] || expect_outcome "user namespace: untrusted" userns userns plain 9
# The reason says what was untrusted and where to run instead, and asks
# for no Ids, which would be made up.
# expect_reason LABEL HOW LICENCE LINE: the reason of the open holds LINE, and no Ids.
expect_reason() {
  got=$("$2" "$driver" open "$work/$3" "$work/public.pem" "Test Product" "$now" 0 plain 2>&1)
  check "$1: the outcome" 9 "$(echo "$got" | head -n 1 | cut -f1)"
  check "$1: the reason says" yes "$(echo "$got" | grep -q -x -F -e "$4" && echo yes)"
  check_empty "$1: no Ids asked for" "$(echo "$got" | grep -e 'System Ids' -e '^  [0-9A-F]\{4\}-')"
}
expect_reason "made-up tree: the folder named" fake fake \
  "The network adapters were read from files that are not the kernel's own (/sys/class/net is not sysfs, or was mounted over the system's own)."
if [ -n "$userns_cases" ]; then
  expect_reason "user namespace: named" userns userns \
    "The program runs in a user namespace of its own (a container, a sandbox or unshare), where any user sets the computer name."
  expect_reason "user namespace: where to run" userns userns \
    "Run the program on the computer itself, outside any container, sandbox or namespace, with nothing mounted over its /sys."
fi
expect_outcome "fresh network namespace, real sysfs: name-only Id valid where allowed" \
  fresh_net fresh_net name 0
expect_outcome "fresh network namespace, real sysfs: name-only Id not this computer" \
  fresh_net fresh_net plain 1
test_done
