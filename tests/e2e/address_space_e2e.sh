#!/bin/sh
# A program with little address space left, on a machine with 5,000
# adapters: the library's functions are called under `ulimit -v` limits from
# where a reading is answered whole down to where the program can no longer
# start. At each limit a function gives its clean answer or the documented
# failure for running short; it never ends the program. (In such a process
# the C++ runtime may not have had the memory for its emergency reserve of
# exceptions, so a function that answered running short by throwing would
# end it: "terminate called without an active exception".)
# Usage: address_space_e2e.sh PATH-TO-capi_alloc_driver
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"

driver=$1
adapters=5000
if [ "${2:-}" != --inside ]; then
  test_require NAMESPACES
  [ -z "${SYSID_SANITIZED:-}" ] ||
    test_skip_all "AddressSanitizer's shadow memory needs more address space than the limits tried here"
  work=$(mktemp -d)
  test_when_finished 'rm -rf "$work"'
  python3 - "$work/net" "$adapters" <<'EOF' || test_skip_all "the adapter tree could not be made"
import os, sys
net, count = sys.argv[1], int(sys.argv[2])
for i in range(1, count + 1):
    name = "eth%d" % i
    folder = os.path.join(net, name)
    device = os.path.join(net + ".devices", name)
    os.makedirs(folder)
    os.makedirs(device)
    with open(os.path.join(folder, "ifindex"), "w") as f:
        f.write("%d\n" % (i + 1))
    with open(os.path.join(folder, "address"), "w") as f:
        f.write("02:00:00:00:%02x:%02x\n" % (i // 256, i % 256))
    os.symlink(device, os.path.join(folder, "device"))
EOF
  (machine srv1 "$work/net" sh "$0" "$driver" --inside "$work")
  test_handed_over $?
fi

work=$3

# limited KIB ARGS...: the driver's stdout, stderr and exit status under an
# address-space limit of KIB kibibytes, in $work/out, $work/err and $code.
limited() {
  _kib=$1
  shift
  (ulimit -v "$_kib" && exec "$driver" "$@") >"$work/out" 2>"$work/err"
  code=$?
}

# The clean answers, with no limit.
test_expect_success 'setup: the clean answers, with no limit' - <<\EOF
"$driver" count >"$work/count.clean" &&
check "count, no limit" $((adapters + 1)) "$(cat "$work/count.clean")" &&
"$driver" compose "$adapters" >"$work/compose.clean" &&
last=$(sed -n 's/^[0-9]* \[\(.*\)\]$/\1/p' "$work/compose.clean") &&
check "compose the last entry, no limit" yes "$([ -n "$last" ] && echo yes)" &&
"$driver" find "$last" >"$work/find.clean" &&
check "find the last entry's Id, no limit" "$adapters" "$(cat "$work/find.clean")" &&
"$driver" read >"$work/read.clean" &&
check "read, no limit: one line per entry after the first" $((adapters + 2)) \
  "$(wc -l <"$work/read.clean")"
EOF

# The smallest limit, in steps of 64 KiB, under which count answers whole.
test_expect_success 'count answers whole under 1 GiB; the smallest limit it does' - <<\EOF
low=1024 high=1048576 &&
limited "$high" count &&
check "count under 1 GiB" $((adapters + 1)) "$(cat "$work/out")" &&
while [ $((high - low)) -gt 64 ]; do
  mid=$(((low + high) / 2))
  limited "$mid" count
  if [ "$code" = 0 ] && [ "$(cat "$work/out")" = $((adapters + 1)) ]; then high=$mid; else low=$mid; fi
done &&
echo "count answers whole from about $high KiB" >&2
EOF

# From there down in steps of 8 KiB, each function at each limit, until the
# driver cannot start (the loader cannot map the libraries).
test_expect_success 'under each tighter limit each function answers whole or gives the documented failure' - <<\EOF
wrong=0 short=0 tried=0 kib=$((high + 64)) &&
while [ "$kib" -gt 1024 ]; do
  started=no
  for mode in count compose find read; do
    case $mode in
      compose) limited "$kib" compose "$adapters"; documented="-1 []" ;;
      find) limited "$kib" find "$last"; documented=-2 ;;
      read) limited "$kib" read; documented="4 null" ;;
      *) limited "$kib" count; documented=0 ;;
    esac
    if [ "$code" = 127 ] || grep -q "error while loading shared libraries" "$work/err"; then
      continue
    fi
    started=yes
    tried=$((tried + 1))
    if [ "$code" = 0 ] && cmp -s "$work/out" "$work/$mode.clean"; then
      :
    elif [ "$code" = 0 ] && [ "$(cat "$work/out")" = "$documented" ]; then
      short=$((short + 1))
    else
      wrong=$((wrong + 1))
      [ "$wrong" -le 5 ] && printf '%s at %s KiB: exit %s\n  stdout: %s\n  stderr: %s\n' \
        "$mode" "$kib" "$code" "$(head -c 200 "$work/out")" "$(head -c 300 "$work/err")"
    fi
  done
  [ "$started" = yes ] || break
  kib=$((kib - 8))
done &&
echo "$tried calls down to $kib KiB; $short gave the documented failure" &&
check "calls that neither answered nor gave the documented failure" 0 "$wrong" &&
check "some limit was tight enough for the documented failure" yes \
  "$([ "$short" -gt 0 ] && echo yes)"
EOF
test_done
