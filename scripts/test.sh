#!/bin/sh
# Installs what is missing, builds everything and runs every test: the Linux
# build, the same tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# a bounded run of the composition fuzzer,
# the Windows builds, x64 and x86, under Wine (in Wine prefixes made for this
# run: cmake/wine-run.sh adds one for 32-bit programs beside WINEPREFIX), and the
# packages: those of these builds, and the release packages built twice from
# clean clones of the last commit (tests/package/check_packages.sh).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/systemid-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  for prefix in "$WINEPREFIX" "$WINEPREFIX-win32"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  rm -rf "$WINEPREFIX" "$WINEPREFIX-win32"
}
trap cleanup EXIT INT TERM

status=0
for preset in linux linux-asan windows windows-x86 fuzz; do
  echo "=== $preset"
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    ctest --preset "$preset" || status=1
  else
    echo "build of $preset failed"
    status=1
  fi
done
echo "=== packages"
sh tests/package/check_packages.sh build/linux build/windows build/windows-x86 || status=1
exit $status
