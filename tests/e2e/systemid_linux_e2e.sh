#!/bin/sh
# systemid end to end on Linux: fixture adapter trees and host names in
# namespaces of their own. Usage: systemid_linux_e2e.sh PATH-TO-systemid
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
systemid=$1
test_require NAMESPACES

work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'

t=$(printf '\t')
error="Error - No Network Adapters were detected in this system !!!"

test_expect_success 'setup: adapter trees with one, two and no physical adapters' - <<\EOF
one=$work/one &&
adapter "$one" lo 1 00:00:00:00:00:00 no &&
adapter "$one" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
two=$work/two &&
adapter "$two" lo 1 00:00:00:00:00:00 no &&
adapter "$two" wlp2s0 3 aa:bb:cc:dd:ee:ff yes &&
adapter "$two" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
adapter "$two" docker0 4 02:42:ac:11:00:02 no &&
none=$work/virtual-only &&
adapter "$none" lo 1 00:00:00:00:00:00 no
EOF

test_expect_success 'one physical adapter: its Id' - <<\EOF
check "one adapter" "001A-2B3C-4D5E-4F46-4649-4345-2D50-43-||0" \
  "$(in_machine office-pc.corp.example "$one" "$systemid")"
EOF

test_expect_success 'two physical adapters: the list, a chosen entry, one past the end refused' - <<\EOF
check "two adapters list" "0${t}${t}5352-5631-
1${t}00:1A:2B:3C:4D:5E${t}001A-2B3C-4D5E-5352-5631
2${t}AA:BB:CC:DD:EE:FF${t}AABB-CCDD-EEFF-5352-5631||0" \
  "$(in_machine srv1 "$two" "$systemid")" &&
check "choose adapter 2" "AABB-CCDD-EEFF-5352-5631||0" \
  "$(in_machine srv1 "$two" "$systemid" --adapter 2)" &&
check "adapter past the end" \
  "SystemIdInvalid|There is no list entry 3: the entries are 0 to 2 (see systemid --list).|1" \
  "$(in_machine srv1 "$two" "$systemid" --adapter 3)"
EOF

test_expect_success 'no physical adapter: refused, the list holds the name-only entry' - <<\EOF
check "no physical adapter" \
  "SystemIdInvalid|No physical network adapter was found on this computer.|1" \
  "$(in_machine srv1 "$none" "$systemid")" &&
check "no physical adapter list" "0${t}${t}5352-5631-||0" \
  "$(in_machine srv1 "$none" "$systemid" --list)"
EOF

test_expect_success 'no /sys/class/net: the error, whatever is asked' - <<\EOF
check "no sysfs" "|$error|2" "$(in_machine srv1 none "$systemid")" &&
check "no sysfs list" "|$error|2" "$(in_machine srv1 none "$systemid" --list)" &&
check "no sysfs adapter" "|$error|2" "$(in_machine srv1 none "$systemid" --adapter 1)"
EOF

# Interfaces being removed while they are read: an attribute whose read fails
# (here a folder, or a link to a file that fails with an I/O error) and an
# interface folder that is gone spoil no other entry. One being added, whose
# address is not there yet, is left out.
test_expect_success 'interfaces being removed or added while read spoil no other entry' - <<\EOF
spoiled=$work/spoiled &&
adapter "$spoiled" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
adapter "$spoiled" enp2s0 3 - yes &&
mkdir "$spoiled/enp2s0/address" &&
adapter "$spoiled" enp3s0 4 - yes &&
ln -s /proc/self/mem "$spoiled/enp3s0/address" &&
adapter "$spoiled" enp4s0 5 aa:bb:cc:dd:ee:ff yes &&
rm "$spoiled/enp4s0/ifindex" &&
ln -s /proc/self/mem "$spoiled/enp4s0/ifindex" &&
ln -s "$work/devices/unplugged/net/usb0" "$spoiled/usb0" &&
adapter "$spoiled" enp6s0 6 - yes &&
check "unreadable interfaces list" "0${t}${t}5352-5631-
1${t}00:1A:2B:3C:4D:5E${t}001A-2B3C-4D5E-5352-5631
2${t}${t}5352-5631-
3${t}${t}5352-5631-
4${t}AA:BB:CC:DD:EE:FF${t}AABB-CCDD-EEFF-5352-5631||0" \
  "$(in_machine srv1 "$spoiled" "$systemid" --list)" &&
check "unreadable interfaces, adapter 1" "001A-2B3C-4D5E-5352-5631||0" \
  "$(in_machine srv1 "$spoiled" "$systemid" --adapter 1)"
EOF
test_done
