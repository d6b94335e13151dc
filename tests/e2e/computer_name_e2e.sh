#!/bin/sh
# The computer-name part of the System Id for a table of host names: the
# Linux program and the Windows one under Wine must both give these.
# Usage: computer_name_e2e.sh [RUNNER [--fresh-server]] PATH-TO-systemid
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
if [ $# -gt 1 ]; then
  for program; do :; done  # the last argument
  test_require_wine "$1" "$program"
fi
test_require NAMESPACES

for case in \
  "srv1 5352-5631-" \
  "office-pc.corp.example 4F46-4649-4345-2D50-43" \
  "Build-Agent-0042x 4255-494C-442D-4147-454E-542D-3030-34-" \
  "ws_07 5753-5F30-37"; do
  host=${case% *}
  id=${case#* }
  check "host name $host" "$id||0" \
    "$(in_machine "$host" /sys/class/net "$@" --adapter 0 | tr -d '\r')"
done
test_done
