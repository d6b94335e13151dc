#!/bin/sh
# The .debs and .rpms of a Linux build (made by cpack_linux.sh into
# BUILD/packages), read back: one .deb and one .rpm per package holding
# exactly its files; lintian and rpmlint report nothing beyond the findings
# kept in checks.sh; the console package depends on the C and C++ runtime
# only; the library's exports and static library; the Python module's
# wheel, in a fresh virtual environment, offline; the library's .rpms (a
# build of their own, the rpm-library preset, in the source tree's
# build/rpm-library); the Ansible fact, as a unit with a stand-in systemid
# and through Ansible; the AppStream data.
#
# Usage: linux_packages.sh LINUX-BUILD-DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/checks.sh"
if [ $# -ne 1 ]; then
  echo "usage: $0 LINUX-BUILD-DIR" >&2
  exit 64
fi
linux=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/linux-packages.XXXXXX")
test_when_finished 'rm -rf "$work"'
load_packages "$linux" || test_skip_all "no Linux build at $linux"
[ -n "$(ls "$linux"/packages/*.deb 2>/dev/null)" ] || test_skip_all "no .debs in $linux/packages (cpack_linux.sh makes them)"

check_linux_packages "$linux/packages" build

# The module's wheel, as the build makes it and as python3-systemid holds it,
# in a virtual environment with the library of the build's .deb.
wheel=$linux/python-wheel/systemid-$version-py3-none-any.whl
check "python3-systemid holds the build's wheel" same \
  "$(cmp -s "$wheel" "$work/unpacked/build/$(package_of python)/usr/share/python-wheels/$(basename "$wheel")" && echo same)"
check_wheel "$wheel" build "$work/unpacked/build/$(package_of library)/usr/lib/$multiarch/$library_file"

# The library's .rpms: a build of their own with Red Hat's folders.
rpm_library=$root/build/rpm-library
test_expect_success "the library's .rpms build (preset rpm-library)" '
  (cd "$root" && cmake --preset rpm-library && cmake --build --preset rpm-library &&
    cd "$rpm_library" && rm -rf packages && cpack)
' && check_library_rpms "$rpm_library/packages" build

check_fact "$work/unpacked/build/$(package_of console)/usr/share/doc/$(package_of console)/examples/systemid.fact"

window_tree=$work/unpacked/build/$(package_of window)
metainfo=$window_tree/usr/share/metainfo/com.quorvane.getlicense.metainfo.xml
check_empty "appstreamcli validate accepts the metainfo" \
  "$(appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || cat "$work/appstream.log")"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
check "the metainfo launches the packaged desktop entry" yes \
  "$([ -n "$launchable" ] && [ -f "$window_tree/usr/share/applications/$launchable" ] && echo yes)"
test_done
