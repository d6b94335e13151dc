#!/bin/sh
# The .zips of a Windows build (x64 or x86, as the build says), made with
# cpack into BUILD/packages and read back: the files of each; its programs
# and libraries are of the .zip's machine type, import only system DLLs and
# carry version data, ASLR (with relocations), DEP, no time stamp and no
# signature, the x64 ones high-entropy addresses too; the SDK's libraries
# name the functions of systemid.h; the SDK's Python package (which
# builds a wheel of this version), Pascal unit and examples are the tree's;
# the SDK's C example, built against the SDK alone (import libraries, the
# read-me's commands, the static library), and its C++ example, built by
# its CMake project where it lies, run under Wine and say that they found
# no licence; the C example built with a key of the test's own, a licence for Wine's
# machine (as systemid.exe gives its Id) is VALID with ANY_SOURCE and
# ALLOW_NAME_ONLY and refused without them.
#
# Usage: windows_zips.sh WINDOWS-BUILD-DIR
# (skipped, with the reason, when the folder holds no configured build)
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/checks.sh"
if [ $# -ne 1 ]; then
  echo "usage: $0 WINDOWS-BUILD-DIR" >&2
  exit 64
fi
[ -d "$1" ] || test_skip_all "no Windows build folder $1"
build=$(realpath "$1")
load_packages "$build" || test_skip_all "no configured Windows build in $build"
[ "$platform" = win ] || test_skip_all "$build is not a Windows build"
work=$(mktemp -d "${TMPDIR:-/tmp}/windows-zips.XXXXXX")
test_when_finished 'rm -rf "$work"'

arch=$windows_arch
test_expect_success "cpack makes the .zips ($arch)" '(cd "$build" && rm -rf packages && cpack -G ZIP)' ||
  test_done
check_zip "$build/packages/$programs_zip" "build-$arch" "$programs_zip_files" "$arch"
check_zip "$build/packages/$sdk_zip" "build-$arch-sdk" "$(sdk_zip_files "$sdk_top")" "$arch"
check_sdk "build-$arch-sdk" "build-$arch" "$arch" "$sdk_top"
test_done
