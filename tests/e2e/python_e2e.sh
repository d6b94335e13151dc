#!/bin/sh
# The Python module's tests (bindings/python/tests) against the library of
# this build, each run in made-up machines of its own (root only): three
# adapters, no physical adapter, and no /sys/class/net (the machine cannot
# be read). Without root they run once on this machine as it is, and the
# made-up machines are skipped.
# Usage: python_e2e.sh PATH-TO-bindings/python PATH-TO-libsystemid.so.1 PATH-TO-systemid
#        python_e2e.sh --installed PATH-TO-bindings/python PATH-TO-systemid
# --installed: the module Python finds by itself (python3-systemid), loading
# the library it finds by itself; only the tests come from the tree.
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
if [ "$1" = --installed ]; then
  # The tests alone, away from the module in the tree.
  mkdir -p "$work/tree/bindings/python" "$work/tree/tests" "$work/tree/sysid/licence"
  cp -R "$(realpath "$2")/tests" "$work/tree/bindings/python/"
  cp -R "$here" "$work/tree/tests/e2e"
  # The outcomes' table, which the tests compare the module with.
  cp "$here/../../sysid/licence/outcomes.h" "$work/tree/sysid/licence/"
  module=$work/tree/bindings/python
  library=""
  pythonpath=""
  program=$(realpath "$3")
else
  module=$(realpath "$1")
  # The library under test where the system's loader looks first.
  library=$work/lib
  mkdir -p "$library"
  ln -s "$(realpath "$2")" "$library/libsystemid.so.1"
  pythonpath=$module
  program=$(realpath "$3")
fi

# pytest MACHINE-LABEL FAKE COMMAND-PREFIX...: the tests, writing no cache or
# byte code beside the sources.
pytest_in() {
  _label=$1 _fake=$2
  shift 2
  _report=$("$@" env PYTHONPATH="$pythonpath" PYTHONDONTWRITEBYTECODE=1 LD_LIBRARY_PATH="$library" \
    SYSTEMID_PROGRAM="$program" SYSTEMID_TEST_FAKE="$_fake" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "$module/tests" 2>&1)
  _code=$?
  check "$_label: pytest passes" 0 "$_code"
  [ "$_code" -eq 0 ] || printf '%s\n' "$_report" | tail -n 40
}

if ! unshare -u -m true 2>/dev/null; then
  echo "not root: the tests run on this machine only, without made-up machines"
  pytest_in "this machine" 0
  test_done
fi

adapter "$work/three" lo 1 00:00:00:00:00:00 no
adapter "$work/three" enp1s0 2 00:1a:2b:3c:4d:5e yes
adapter "$work/three" wlp2s0 3 aa:bb:cc:dd:ee:ff yes
adapter "$work/three" usb0 4 "" yes
adapter "$work/virtual" lo 1 00:00:00:00:00:00 no
adapter "$work/virtual" br0 5 02:42:ac:11:00:02 no
while read -r label net; do
  pytest_in "$label" 1 machine srv1.corp.example "$net"
done <<MACHINES
three-adapters $work/three
no-physical-adapter $work/virtual
no-sysfs none
MACHINES
test_done
