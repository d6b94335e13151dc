#!/bin/sh
# Makes the .debs and .rpms of a Linux build into BUILD/packages (the
# packages the other scripts here check and install).
# Usage: cpack_linux.sh LINUX-BUILD-DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
[ $# -eq 1 ] || { echo "usage: $0 LINUX-BUILD-DIR" >&2; exit 64; }
linux=$(realpath "$1")
test_expect_success "cpack makes the .debs and .rpms of $linux" '
  (cd "$linux" && rm -rf packages && cpack -G "DEB;RPM")
'
test_done
