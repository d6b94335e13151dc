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
# Whether this machine runs 32-bit (and 64-bit) Windows programs is found out
# once, by trying Wine's loader, and said in one line. Where it cannot, the
# x86 build is still made and its files checked; only the tests that run its
# programs are skipped, each with that reason.
#
# The run ends with a table of every run and label (passed, failed, skipped,
# and why skipped), then "N passed, N failed, N skipped"
# (scripts/test-summary.py).
#
# The run leaves this system's packages as they were: dpkg -l and dpkg
# --get-selections are recorded after the dependencies are installed and
# compared at the end (a failure when they differ).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test
started=$(date +%s)

state=$(mktemp -d "${TMPDIR:-/tmp}/systemid-test.XXXXXX")
results=$state/results
mkdir -p "$results"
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

# What Windows programs this machine runs under Wine, found out once: "yes",
# or why not, for cmake/wine-run.sh and the tests.
for arch in win64 win32; do
  status=0
  said=$(sh cmake/wine-run.sh --probe "$arch") || status=$?
  echo "Wine: $said"
  answer=yes
  [ "$status" -eq 0 ] || answer=${said#*do not run here: }
  case $arch in
    win64) SYSID_WINE64=$answer ;;
    win32) SYSID_WINE32=$answer ;;
  esac
done
export SYSID_WINE64 SYSID_WINE32

# ctest_run NAME ARGS...: ctest with ARGS, its report kept for the summary.
n=0
ctest_run() {
  n=$((n + 1))
  _name=$(printf '%02d-%s' "$n" "$1")
  shift
  ctest "$@" --show-only=json-v1 >"$results/$_name.json" 2>/dev/null || true
  ctest "$@" --output-junit "$results/$_name.xml" --test-output-truncation tail
}

# Each build is its workflow preset: configure, build, and its tests, whose
# test preset writes ctest's JUnit report to build/PRESET/test-results.xml.
# No report means the tests never started: the configure or the build failed,
# said as such, and the run goes on with the next preset.
status=0
for preset in linux linux-asan windows windows-x86 fuzz; do
  echo "=== $preset"
  n=$((n + 1))
  _name=$(printf '%02d-%s' "$n" "$preset")
  report=build/$preset/test-results.xml
  rm -f "$report"
  cmake --workflow --preset "$preset" || status=1
  if [ -f "$report" ]; then
    mv "$report" "$results/$_name.xml"
    ctest --preset "$preset" --show-only=json-v1 >"$results/$_name.json" 2>/dev/null || true
    rm -f "$report"  # (the listing writes an empty report of its own)
  else
    echo "the build failed" >"$results/$_name.failed"
    echo "build of $preset failed"
  fi
done
for label in package release; do
  echo "=== ctest -L $label"
  ctest_run "$label" --test-dir build/linux -L "$label" --output-on-failure || status=1
done

echo "=== this system's packages"
dpkg -l >"$state/dpkg-l.after"
dpkg --get-selections >"$state/selections.after"
if cmp -s "$state/dpkg-l.before" "$state/dpkg-l.after" &&
  cmp -s "$state/selections.before" "$state/selections.after"; then
  echo "passed: dpkg -l and dpkg --get-selections are as before the run"
  echo "passed dpkg -l and dpkg --get-selections as before the run" >"$results/99-dpkg.check"
else
  echo "FAILED: the run changed this system's packages:"
  diff "$state/dpkg-l.before" "$state/dpkg-l.after" || true
  diff "$state/selections.before" "$state/selections.after" || true
  echo "failed the run changed this system's packages" >"$results/99-dpkg.check"
  status=1
fi

echo "=== summary (whole run: $(( $(date +%s) - started )) s)"
python3 scripts/test-summary.py "$results" || status=1
exit $status
