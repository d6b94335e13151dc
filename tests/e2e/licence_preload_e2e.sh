#!/bin/sh
# Licences under a preloaded library that lies about the machine and the
# clock (fake_machine.so: the host name, every adapter's address file, the
# file system it lies on, and the time moved back years): the library reads
# the machine and the clock from the kernel itself, so a licence for another
# computer stays NOT_THIS_COMPUTER (1) and an expired one EXPIRED (2), through
# the shared library, a program linked with libsystemid.a, and
# systemid-licence verify. The shim is shown to fool ordinary programs first.
# Neither library imports any function of the C library that tells about
# the machine or the clock (which a shim could replace, whether this one
# does or not).
# Usage: licence_preload_e2e.sh FAKE_MACHINE.so SYSTEMID LICENCE_DRIVER
#          LICENCE_DRIVER_STATIC SYSTEMID_LICENCE LIBSYSTEMID.so LIBSYSTEMID.a
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
shim=$1 systemid=$2 shared=$3 static=$4 tool=$5 shared_library=$6 static_library=$7
# The C library's functions for files, folders, the host name and the clock.
# (Not fopen: mbed TLS's functions that read numbers and keys from files
# import it, and nothing in the library calls them; the shim's fopen below
# shows it changes nothing.)
told_by_libc='open open64 openat openat64 __open_2 __openat_2 read pread64 close
opendir fdopendir readdir readdir64 scandir getdents64 fstatfs fstatfs64 statfs statfs64 fstat
fstatat stat lstat statx __fxstat __xstat readlink readlinkat gethostname uname time
clock_gettime gettimeofday timespec_get syscall'
test_expect_success "neither library imports the C library's machine or clock functions" - <<\EOF
for library in "$shared_library" "$static_library"; do
  case $library in
    *.a) imported=$(nm -u "$library") ;;
    *) imported=$(nm -u -D "$library") ;;
  esac &&
  check_empty "${library##*/} imports none of the C library's machine or clock functions" \
    "$(printf '%s\n' "$imported" | awk 'NF == 2 { sub(/@.*/, "", $2); print $2 }' |
      grep -x -F "$(printf '%s\n' $told_by_libc)" | sort -u | tr '\n' ' ')" || return 1
done
EOF

# The other computer's Ids are read from a made-up machine (namespaces).
test_require NAMESPACES
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')
day() { date -u -d "$1" +%s; }

other_mac=00:1a:2b:3c:4d:5e
# ids PROGRAM...: "System-Id: ID" for every entry the listing shows.
ids() { "$@" --list 2>/dev/null | awk -F"$t" '{ print "System-Id: " $3 }'; }

# The other computer: host "victim" with one adapter.
test_expect_success "setup: the other computer's and this machine's Ids, licences for each" - <<\EOF
adapter "$work/victim" enp1s0 2 $other_mac yes &&
victim_ids=$(ids machine victim "$work/victim" "$systemid") &&
this_ids=$(ids "$systemid") &&
check "the other computer's Ids are listed" 2 "$(printf '%s\n' "$victim_ids" | grep -c .)" &&
check "this machine's Ids are listed" yes "$([ -n "$this_ids" ] && echo yes)" &&
licence_keys "$work" "$here/../../docs/licence-format.md" &&
{
  IFS='
' &&
  # shellcheck disable=SC2086
  issue "$work" other 'Product: Test Product' 'Issued: 2026-01-10' $victim_ids &&
  # shellcheck disable=SC2086
  issue "$work" expired 'Product: Test Product' 'Issued: 2020-01-10' 'Expires: 2020-12-31' $this_ids &&
  # shellcheck disable=SC2086
  issue "$work" current 'Product: Test Product' 'Issued: 2026-01-10' $this_ids &&
  unset IFS
}
EOF

# lie WHAT COMMAND...: COMMAND under the shim, lying about the machine (the
# other computer's name and address), the clock (a day within the expired
# licence's term), or both ("machine and clock").
lie() {
  _what=$1
  shift
  case $_what in
    machine) set -- env SYSID_FAKE_HOST=victim SYSID_FAKE_ADDRESS=$other_mac "$@" ;;
    clock) set -- env SYSID_FAKE_TIME="$(day 2020-06-01T12:00:00Z)" "$@" ;;
    'machine and clock') set -- env SYSID_FAKE_HOST=victim SYSID_FAKE_ADDRESS=$other_mac \
      SYSID_FAKE_TIME="$(day 2020-06-01T12:00:00Z)" "$@" ;;
  esac
  LD_PRELOAD=$shim "$@"
}

# The shim fools programs that ask the C library.
test_expect_success 'control: the shim fools programs that ask the C library' - <<\EOF
first_interface=$(ls /sys/class/net | head -n 1) &&
check "control: hostname" victim "$(lie 'machine and clock' hostname)" &&
check "control: uname -n" victim "$(lie 'machine and clock' uname -n)" &&
check "control: date" 2020-06-01 "$(lie 'machine and clock' date -u +%F)" &&
check "control: cat of $first_interface's address" $other_mac \
  "$(lie 'machine and clock' cat "/sys/class/net/$first_interface/address")" &&
check "control: stat -f of the address file says sysfs" sysfs \
  "$(lie 'machine and clock' stat -f -c %T "/sys/class/net/$first_interface/address")"
EOF

# outcome LIES PROGRAM LICENCE: the outcome number PROGRAM ("tool" for
# systemid-licence) gives for LICENCE under the shim telling LIES ("none":
# without the shim).
outcome() {
  _lies=$1
  shift
  [ "$_lies" = none ] && run() { "$@"; } || run() { lie "$_lies" "$@"; }
  case $1 in
    tool)
      run "$tool" verify --key "$work/public.pem" --product "Test Product" "$work/$2" >/dev/null 2>&1
      echo $? ;;
    *)
      run "$1" check "$work/$2" "$work/public.pem" "Test Product" now | cut -f1 ;;
  esac
}

# Without the shim this machine's own reading is trusted where the process
# runs in the machine's initial user namespace; elsewhere (a container's
# user namespace) the outcomes below cannot be told apart from refusals.
if [ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)" != "0 0 4294967295" ]; then
  test_skip_all "this process runs in a user namespace: this machine's reading is not trusted"
fi
test_expect_success 'without the shim: the current licence valid, the expired one expired' - <<\EOF
check "without the shim: this machine's licence is valid" 0 "$(outcome none "$shared" current)" &&
check "without the shim: the expired licence is expired" 2 "$(outcome none "$shared" expired)"
EOF

# Each program, each lie: the outcome the truth gives.
for program in "$shared" "$static" tool; do
  case $program in
    "$shared") label="shared library" ;;
    "$static") label="static library" ;;
    *) label="systemid-licence verify" ;;
  esac
  while IFS='|' read -r lies licence expected; do
    [ -n "$lies" ] || continue
    test_expect_success "$label, lies about the $lies: the $licence licence" '
      check "$label, lies about the $lies: the $licence licence" "$expected" "$(outcome "$lies" "$program" "$licence")"'
  done <<CASES
machine|other|1
machine|current|0
clock|expired|2
clock|current|0
machine and clock|other|1
machine and clock|current|0
CASES
done
test_done
