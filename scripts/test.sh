#!/bin/sh
# Installs what is missing, builds everything and runs every test: the Linux
# build, the same tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# a bounded run of the composition fuzzer,
# the Windows build under Wine (in a Wine prefix made for this run), and the
# packages: those of these builds, and the release packages built twice from
# clean clones of the last commit (tests/package/check_packages.sh).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/systemid-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT INT TERM

status=0
for preset in linux linux-asan windows fuzz; do
  echo "=== $preset"
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    ctest --preset "$preset" || status=1
  else
    echo "build of $preset failed"
    status=1
  fi
done
echo "=== packages"
sh tests/package/check_packages.sh build/linux build/windows || status=1
exit $status
