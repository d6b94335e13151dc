#!/bin/sh
# Builds the release packages of this checkout, each platform in a new build
# folder of its own (made afresh each time) with the programs only:
#   linux    .deb and .rpm packages, built with Debian's hardening build flags
#            (dpkg-buildflags), and the Python module's wheel
#            (systemid-VERSION-py3-none-any.whl), in
#            build/release-linux/packages; and the
#            library's .rpms, built for Red Hat's folders (/usr/lib64) in a
#            folder of their own, in build/release-rpm-library/packages
#   windows  the x64 .zips, in build/release-windows/packages
#   windows-x86  the x86 .zips, in build/release-windows-x86/packages
# Every time stamp in them is the last commit's time (SOURCE_DATE_EPOCH, unless
# already set), so rebuilding the same commit gives byte-identical packages.
# A release names the sales team's address its window shows customers:
# --sales-email ADDRESS, or SYSID_SALES_EMAIL in the environment (or
# -DSYSID_SALES_EMAIL=ADDRESS). An address that cannot receive mail is
# refused before anything is built: no domain, or a domain reserved for
# tests and examples (RFC 2606, RFC 6761): the top-level .test, .example,
# .invalid and .localhost, and example.com, example.net, example.org with
# their subdomains (the build's default is sales@example.com).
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
# Where the address came from, for the message that refuses it.
sales_email_from=SYSID_SALES_EMAIL
while [ $# -gt 0 ]; do
  case $1 in
    linux | windows | windows-x86) platforms="$platforms $1"; shift ;;
    --sales-email)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 64; }
      sales_email=$2 sales_email_from=--sales-email
      shift 2 ;;
    -D*) break ;;
    *) echo "$usage" >&2; exit 64 ;;
  esac
done
for option in "$@"; do
  case $option in
    -DSYSID_SALES_EMAIL=*) sales_email=${option#-DSYSID_SALES_EMAIL=} sales_email_from=-DSYSID_SALES_EMAIL ;;
    -D*) ;;
    *) echo "$usage" >&2; exit 64 ;;
  esac
done
how="name the sales address customers write to: --sales-email ADDRESS or SYSID_SALES_EMAIL=ADDRESS"
if [ -z "$sales_email" ]; then
  echo "release.sh: $how" >&2
  exit 64
fi
# The domain, in small letters, up to the first character no domain holds
# (the ">" of "Name <address>", white space pasted after it), without the
# trailing dots it may be written with.
domain=$(printf '%s' "${sales_email##*@}" | tr '[:upper:]' '[:lower:]')
domain=${domain%%[!a-z0-9.-]*}
while [ "${domain%.}" != "$domain" ]; do domain=${domain%.}; done
refused=""
case $sales_email in
  *@*) ;;
  *) refused="is not an e-mail address (no @domain)" ;;
esac
if [ -z "$refused" ]; then
  case $domain in
    "" | *..* | .*) refused="has no domain" ;;
    example.com | example.net | example.org | *.example.com | *.example.net | *.example.org)
      refused="is in $(printf '%s' "$domain" | sed 's/.*\(example\.[a-z]*\)$/\1/'), a domain reserved for examples (RFC 2606), which cannot receive mail" ;;
    test | example | invalid | localhost | *.test | *.example | *.invalid | *.localhost)
      refused="is in .${domain##*.}, a top-level domain reserved for tests and examples (RFC 2606, RFC 6761), which cannot receive mail" ;;
  esac
fi
if [ -n "$refused" ]; then
  printf 'release.sh: %s: %s %s; %s\n' "$sales_email_from" "$(printf '%s' "$sales_email" | LC_ALL=C tr -c '[:print:]' '?')" \
    "$refused" "$how" >&2
  exit 64
fi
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
    # The Python module's wheel (the build makes it, for python3-systemid
    # too) beside the .debs.
    if [ "$preset" = release-linux ]; then cp "build/$preset"/python-wheel/*.whl "build/$preset/packages/"; fi
    (cd "build/$preset/packages" && find . -maxdepth 1 -type f | sort | sed 's|^\./||' | xargs sha256sum)
  done
done
