#!/bin/sh
# Builds the release packages of this checkout, each platform in a new build
# folder of its own (made afresh each time) with the programs only:
#   linux    .deb and .rpm packages, built with Debian's hardening build flags
#            (dpkg-buildflags), in build/release-linux/packages; and the
#            library's .rpms, built for Red Hat's folders (/usr/lib64) in a
#            folder of their own, in build/release-rpm-library/packages
#   windows  the x64 .zips, in build/release-windows/packages
#   windows-x86  the x86 .zips, in build/release-windows-x86/packages
# Every time stamp in them is the last commit's time (SOURCE_DATE_EPOCH, unless
# already set), so rebuilding the same commit gives byte-identical packages.
# A release names the sales team's address its window shows customers:
# --sales-email ADDRESS, or SYSID_SALES_EMAIL in the environment (the
# build's default, sales@example.com, and other example.com, .org and .net
# addresses are refused).
# Options -DNAME=VALUE go to CMake, e.g. the signing settings for Windows:
#   release.sh windows -DSYSID_SIGN_PKCS12=cert.p12 -DSYSID_SIGN_PASSWORD_FILE=pass.txt \
#     -DSYSID_SIGN_TIMESTAMP_URL=http://timestamp.example.com/   (optional)
# Usage: release.sh [--sales-email ADDRESS] [linux] [windows] [windows-x86] [-DNAME=VALUE...]
#        (default: all three)
set -eu
cd "$(dirname "$0")/.."

usage="usage: $0 [--sales-email ADDRESS] [linux] [windows] [windows-x86] [-DNAME=VALUE...]"
platforms=""
sales_email=${SYSID_SALES_EMAIL-}
while [ $# -gt 0 ]; do
  case $1 in
    linux | windows | windows-x86) platforms="$platforms $1"; shift ;;
    --sales-email) [ $# -ge 2 ] || { echo "$usage" >&2; exit 64; }; sales_email=$2; shift 2 ;;
    -D*) break ;;
    *) echo "$usage" >&2; exit 64 ;;
  esac
done
for option in "$@"; do
  case $option in
    -DSYSID_SALES_EMAIL=*) sales_email=${option#-DSYSID_SALES_EMAIL=} ;;
    -D*) ;;
    *) echo "$usage" >&2; exit 64 ;;
  esac
done
case $sales_email in
  "")
    echo "release.sh: name the sales address customers write to: --sales-email ADDRESS or SYSID_SALES_EMAIL=ADDRESS" >&2
    exit 64 ;;
  *@example.com | *@example.org | *@example.net | *[@.]example.com | *[@.]example.org | *[@.]example.net)
    echo "release.sh: $sales_email is a placeholder; name the sales address customers write to: --sales-email ADDRESS or SYSID_SALES_EMAIL=ADDRESS" >&2
    exit 64 ;;
esac
[ -n "$platforms" ] || platforms="linux windows windows-x86"
sh scripts/install-deps.sh release

if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# Files the same for whoever builds, wherever: permissions, owner (the .zip
# records it: fakeroot makes it root), time zone (the .zip's times are local).
umask 022
export LC_ALL=C.UTF-8 TZ=UTC
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=fakeroot

for platform in $platforms; do
  presets=release-$platform
  if [ "$platform" = linux ]; then
    presets="release-linux release-rpm-library"
    # Debian's flags for a package build: PIE, full RELRO with immediate
    # binding, stack protector, _FORTIFY_SOURCE, and the source folder
    # written as "." (dpkg-buildflags maps the current folder). CMake reads
    # CFLAGS, CXXFLAGS and LDFLAGS only, so the preprocessor flags go with
    # the compiler's.
    DEB_BUILD_MAINT_OPTIONS=hardening=+all
    export DEB_BUILD_MAINT_OPTIONS
    CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
    export CFLAGS CXXFLAGS LDFLAGS
  else
    unset CFLAGS CXXFLAGS LDFLAGS
  fi
  for preset in $presets; do
    echo "=== $preset (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
    # A new build folder: what a build step makes from SOURCE_DATE_EPOCH (the
    # times in Qt's resources, say) is not made again when only that changes.
    rm -rf "build/$preset"
    cmake --preset "$preset" "-DSYSID_SALES_EMAIL=$sales_email" "$@"
    cmake --build --preset "$preset"
    (cd "build/$preset" && $as_root cpack)
    (cd "build/$preset/packages" && find . -maxdepth 1 -type f | sort | sed 's|^\./||' | xargs sha256sum)
  done
done
