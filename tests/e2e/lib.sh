# Helpers for the end-to-end tests: checks that count, and a way to run a
# command with a host name and /sys/class/net of the test's choosing, in
# namespaces of its own (root only).

passed=0
failed=0

# expect LABEL EXPECTED ACTUAL
expect() {
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

# Exits with 77 (skipped) where namespaces cannot be made.
require_namespaces() {
  if ! unshare -u -m true 2>/dev/null; then
    echo "skipped: making UTS and mount namespaces needs root"
    exit 77
  fi
}

# machine HOST NETDIR COMMAND...: replaces the calling (sub)shell with COMMAND
# run with host name HOST and NETDIR as /sys/class/net; NETDIR "none" leaves
# no /sys/class/net at all. Run it in $(...) or in the background.
machine() {
  _host=$1 _net=$2
  shift 2
  exec unshare -u -m sh -c '
    echo "$1" >/proc/sys/kernel/hostname || exit 125
    if [ "$2" = none ]; then mount -t tmpfs none /sys/class; else mount --bind "$2" /sys/class/net; fi || exit 125
    shift 2
    exec "$@"' sh "$_host" "$_net" "$@"
}

# in_machine HOST NETDIR COMMAND...: runs COMMAND in such a machine and
# prints its stdout, then "|" and its stderr, then "|" and its exit code.
in_machine() {
  _err=$(mktemp)
  _out=$(machine "$@" 2>"$_err")
  _code=$?
  printf '%s|%s|%s' "$_out" "$(cat "$_err")" "$_code"
  rm -f "$_err"
}

# adapter TREE NAME IFINDEX ADDRESS|- PHYSICAL(yes/no): adds an interface to
# a /sys/class/net-like TREE; a physical one gets a device link into
# TREE.devices, a folder beside the tree. An empty ADDRESS gives an adapter
# without an address; "-" no address file at all, as while the kernel is
# still adding the interface.
adapter() {
  mkdir -p "$1/$2"
  echo "$3" >"$1/$2/ifindex"
  [ "$4" = - ] || echo "$4" >"$1/$2/address"
  if [ "$5" = yes ]; then
    mkdir -p "$1.devices/$2"
    ln -s "$1.devices/$2" "$1/$2/device"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
