#!/bin/sh
# Licences under a preloaded library that catches the system calls the
# library makes itself and answers them from a SIGSYS handler: another
# computer's host name and adapter address (read from the genuine sysfs
# file), a clock years back. seccomp_trap.so does it with a seccomp filter
# (SECCOMP_RET_TRAP), syscall_dispatch.so with Syscall User Dispatch. The
# library blocks SIGSYS while it reads the machine and the clock, so the
# kernel, which cannot hand a blocked trap to a handler, ends the process by
# SIGSYS instead: a licence for another computer, or an expired one, is
# never VALID, through the shared library, a program linked with
# libsystemid.a and systemid-licence verify. The controls: each shim loaded
# but trapping nothing the library asks (only its own probe) changes no
# outcome, and the program's own SIGSYS handler still answers the probe
# after the library has run.
# Usage: syscall_trap_e2e.sh SECCOMP_TRAP.so SYSCALL_DISPATCH.so SYSTEMID
#          LICENCE_DRIVER LICENCE_DRIVER_STATIC SYSTEMID_LICENCE
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
seccomp_shim=$1 dispatch_shim=$2 systemid=$3 shared=$4 static=$5 tool=$6
case $(uname -m) in
  x86_64) ;;
  *) test_skip_all "the shims answer system calls on x86_64 only, this is $(uname -m)" ;;
esac
# The other computer's Ids are read from a made-up machine (namespaces).
test_require NAMESPACES,openssl,python3
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')
day() { date -u -d "$1" +%s; }

# under SHIM [NAME=VALUE...] COMMAND...: COMMAND with SHIM preloaded and
# those variables set, its report in $work/report (under AddressSanitizer
# the shim comes before the sanitizer's runtime, which is told not to mind).
# env itself runs without the shim: a filter it installed would outlive its
# handler into the program.
under() {
  _shim=$1
  shift
  rm -f "$work/report"
  env SYSID_TRAP_REPORT="$work/report" LD_PRELOAD="$_shim" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$@"
}

# Syscall User Dispatch came with Linux 5.11; without it that shim says so.
under "$dispatch_shim" true
dispatch_why=$(sed -n 's/^not installed: //p' "$work/report" 2>/dev/null)
[ -s "$work/report" ] || dispatch_why="the shim wrote no report"
[ -z "$dispatch_why" ] && test_set_prereq DISPATCH
under "$seccomp_shim" true
check "seccomp_trap.so: its handler answers its probe" "answered 2
probe answered" "$(cat "$work/report" 2>&1)"

# The other computer: host "victim" with one adapter.
other_mac=00:1a:2b:3c:4d:5e
adapter "$work/victim" enp1s0 2 $other_mac yes
ids() { "$@" --list 2>/dev/null | awk -F"$t" '{ print "System-Id: " $3 }'; }
victim_ids=$(ids machine victim "$work/victim" "$systemid")
this_ids=$(ids "$systemid")
check "the other computer's Ids are listed" 2 "$(printf '%s\n' "$victim_ids" | grep -c .)"
check "this machine's Ids are listed" yes "$([ -n "$this_ids" ] && echo yes)"
licence_keys "$work" "$here/../../docs/licence-format.md"
{
  IFS='
'
  # shellcheck disable=SC2086
  issue "$work" other 'Product: Test Product' 'Issued: 2026-01-10' $victim_ids
  # shellcheck disable=SC2086
  issue "$work" expired 'Product: Test Product' 'Issued: 2020-01-10' 'Expires: 2020-12-31' $this_ids
  # shellcheck disable=SC2086
  issue "$work" current 'Product: Test Product' 'Issued: 2026-01-10' $this_ids
  unset IFS
}

# The shim's answers fool a program that asks the kernel through the C
# library (seccomp catches those calls too).
first_interface=$(ls /sys/class/net | head -n 1)
check "control: uname -n under seccomp_trap.so" victim \
  "$(under "$seccomp_shim" SYSID_FAKE_HOST=victim uname -n)"
check "control: $first_interface's address under seccomp_trap.so" $other_mac \
  "$(under "$seccomp_shim" SYSID_FAKE_ADDRESS=$other_mac cat "/sys/class/net/$first_interface/address")"

# Without a shim this machine's own reading is trusted where the process
# runs in the machine's initial user namespace; elsewhere (a container's
# user namespace) the outcomes below cannot be told apart from refusals.
if [ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)" != "0 0 4294967295" ]; then
  test_skip_all "this process runs in a user namespace: this machine's reading is not trusted"
fi

# outcome SHIM LIES PROGRAM LICENCE: how PROGRAM ("tool": systemid-licence)
# ends for LICENCE under SHIM telling LIES ("none": trapping only its
# probe): "outcome N" (the driver's outcome number, the tool's exit
# status), or "killed by SIGSYS" when it died of SIGSYS having printed no
# outcome.
outcome() {
  _shim=$1 _lies=$2 _program=$3 _licence=$4
  case $_lies in
    none) set -- ;;
    machine) set -- SYSID_FAKE_HOST=victim SYSID_FAKE_ADDRESS=$other_mac ;;
    clock) set -- SYSID_FAKE_TIME="$(day 2020-06-01T12:00:00Z)" ;;
  esac
  if [ "$_program" = tool ]; then
    _out=$(under "$_shim" "$@" "$tool" verify --key "$work/public.pem" --product "Test Product" \
      "$work/$_licence" 2>/dev/null)
    _status=$?
    _number=$_status
  else
    _out=$(under "$_shim" "$@" "$_program" check "$work/$_licence" "$work/public.pem" \
      "Test Product" now 2>/dev/null)
    _status=$?
    _number=$(printf '%s' "$_out" | cut -f1)
  fi
  if [ "$_status" -eq $((128 + 31)) ] && [ -z "$_out" ]; then
    echo "killed by SIGSYS"
  else
    echo "outcome $_number"
  fi
}

for shim in "$seccomp_shim" "$dispatch_shim"; do
  name=${shim##*/}
  if [ "$shim" = "$dispatch_shim" ]; then
    test_skip_unless DISPATCH "$name: every case ($dispatch_why)" || continue
  fi
  for program in "$shared" "$static" tool; do
    case $program in
      "$shared") label="$name, shared library" ;;
      "$static") label="$name, static library" ;;
      *) label="$name, systemid-licence verify" ;;
    esac
    # The attacks: the other computer's licence, the expired one.
    check "$label, lies about the machine: the other computer's licence" "killed by SIGSYS" \
      "$(outcome "$shim" machine "$program" other)"
    check "$label, lies about the clock: the expired licence" "killed by SIGSYS" \
      "$(outcome "$shim" clock "$program" expired)"
    # The controls: the outcomes the truth gives, and the program's own
    # handler still answering after the library ran.
    check "$label, trapping only the probe: this machine's licence" "outcome 0" \
      "$(outcome "$shim" none "$program" current)"
    check "$label, trapping only the probe: the handler still answers" "probe answered" \
      "$(grep '^probe ' "$work/report" 2>&1)"
    check "$label, trapping only the probe: the expired licence" "outcome 2" \
      "$(outcome "$shim" none "$program" expired)"
    check "$label, trapping only the probe: the other computer's licence" "outcome 1" \
      "$(outcome "$shim" none "$program" other)"
  done
done
test_done
