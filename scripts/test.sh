#!/bin/sh
# Installs what is missing, builds everything and runs every test: the Linux
# build, the same tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# a bounded run of the composition fuzzer,
# the Windows builds, x64 and x86, under Wine (in Wine prefixes made for this
# run: cmake/wine-run.sh adds one for 32-bit programs beside WINEPREFIX), and the
# package checks (tests/package, run by ctest through their labels): the
# packages of these builds, installed only into throw-away roots, and the
# release packages built twice from clean clones of the last commit.
#
# The run leaves this system's packages as they were: dpkg -l and dpkg
# --get-selections are recorded after the dependencies are installed and
# compared at the end (a failure when they differ).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test
started=$(date +%s)

state=$(mktemp -d "${TMPDIR:-/tmp}/systemid-test.XXXXXX")
dpkg -l >"$state/dpkg-l.before"
dpkg --get-selections >"$state/selections.before"

WINEPREFIX=$state/wine
export WINEPREFIX
cleanup() {
  for prefix in "$WINEPREFIX" "$WINEPREFIX-win32"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  rm -rf "$state"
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
for label in package release; do
  echo "=== ctest -L $label"
  ctest --test-dir build/linux -L "$label" --output-on-failure || status=1
done

echo "=== this system's packages"
dpkg -l >"$state/dpkg-l.after"
dpkg --get-selections >"$state/selections.after"
if cmp -s "$state/dpkg-l.before" "$state/dpkg-l.after" &&
  cmp -s "$state/selections.before" "$state/selections.after"; then
  echo "passed: dpkg -l and dpkg --get-selections are as before the run"
else
  echo "FAILED: the run changed this system's packages:"
  diff "$state/dpkg-l.before" "$state/dpkg-l.after" || true
  diff "$state/selections.before" "$state/selections.after" || true
  status=1
fi
echo "whole run: $(( $(date +%s) - started )) s"
exit $status
