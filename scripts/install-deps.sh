#!/bin/sh
# Installs the Debian packages a task needs, when any is missing.
# Usage: install-deps.sh run|release|test|screenshots|bench
set -eu

common="cmake ninja-build g++ pkgconf python3 qt6-base-dev libgl-dev nlohmann-json3-dev libssl-dev libmbedtls-dev libsqlite3-dev libpq-dev libmicrohttpd-dev libcurl4-openssl-dev"
run_pkgs="$common"
# scripts/release.sh: the packages of both platforms, optionally signed.
release_pkgs="$common g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix dpkg-dev rpm fakeroot osslsigncode git"
# wine32:i386 runs the 32-bit Windows build's tests: Debian's i386 multiarch,
# which this script adds itself when it is missing.
test_pkgs="$common googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 util-linux iproute2 xvfb xauth x11-utils dpkg-dev file lintian clang libclang-rt-14-dev"
# The package checks: the release build, .rpm contents and lint,
# hardening-check, a throw-away signing certificate, AppStream, Ansible.
test_pkgs="$test_pkgs $release_pkgs rpmlint cpio devscripts openssl appstream ansible-core python3"
# The install tests: a throw-away Debian 12 root for each (tests/package/installed.sh).
test_pkgs="$test_pkgs mmdebstrap"
# The Pascal unit and the Python module, tested against the library.
test_pkgs="$test_pkgs fpc python3-pytest"
# strace counts the machine readings of a licence check (licence_handle_e2e);
# man shows systemid(3) from the -dev package (the package checks); curl is
# the licence service's client (serve_e2e).
test_pkgs="$test_pkgs strace man-db curl"
# A PostgreSQL cluster of the test's own holds a shared ledger (tests/e2e/postgres.sh).
test_pkgs="$test_pkgs postgresql"
# The service's page in a real browser, headless (tests/e2e/page_e2e.sh).
test_pkgs="$test_pkgs chromium chromium-driver python3-selenium"

shot_pkgs="imagemagick openbox xdotool xvfb"
# scripts/http-benchmark.sh: wrk, and cpp-httplib, the HTTP library the
# licence service's was measured against.
bench_pkgs="libbenchmark-dev libx11-dev libxdamage-dev hyperfine xvfb valgrind wrk libcpp-httplib-dev"

case "${1-}" in
  run) wanted=$run_pkgs ;;
  release) wanted=$release_pkgs ;;
  test) wanted=$test_pkgs ;;
  screenshots) wanted=$shot_pkgs ;;
  bench) wanted=$bench_pkgs ;;
  *) echo "usage: $0 run|release|test|screenshots|bench" >&2; exit 64 ;;
esac

# A name may carry its architecture (wine32:i386): dpkg-query takes it as is.
missing=""
foreign=""
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
  case $pkg in
    *:*) foreign="$foreign ${pkg#*:}" ;;
  esac
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture need it known to dpkg first; the update
# below then fetches its package lists.
for arch in $foreign; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
     [ "$arch" != "$(dpkg --print-architecture)" ]; then
    echo "Adding the architecture $arch"
    $as_root dpkg --add-architecture "$arch"
  fi
done
$as_root apt-get update -q
# shellcheck disable=SC2086
$as_root apt-get install -y -q --no-install-recommends $missing
