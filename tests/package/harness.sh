# A small test harness for the package scripts (sourced), after git's
# t/test-lib.sh:
#   check NAME EXPECTED ACTUAL        one comparison: passes when equal
#   test_expect_success [PREREQ,...] NAME 'commands'
#                                     one test: passes when the commands
#                                     (run in this shell) exit 0; skipped,
#                                     with the reason, when a prerequisite
#                                     is missing
#   test_when_finished 'commands'     cleanup run when the current test ends
#                                     (outside a test: when the script ends)
#   test_have_prereq PREREQ,...       whether all are there (no output)
#   test_skip_unless PREREQ,... WHAT  the same, counting WHAT as skipped with
#                                     the reason when one is missing
#   test_set_prereq NAME              declares a prerequisite met
#   test_done                         "N passed, N failed[, N skipped]"; exit
#                                     status 1 on a failure, 77 when every
#                                     test was skipped, else 0
# With HARNESS_VERBOSE set, each passed check is named too ("ok NAME").
# Prerequisites known here: ROOT, WINE, NETNS, MMDEBSTRAP, XVFB, and any
# command name in lower case (present on PATH). The counters are this file's
# own (h_*); no other script touches them.

h_passed=0
h_failed=0
h_skipped=0
h_cleanup=""        # the current test's cleanup
h_exit_cleanup=""   # the script's cleanup
h_in_test=""
h_prereqs_set=" "

test_set_prereq() { h_prereqs_set="$h_prereqs_set$1 "; }

# h_reason PREREQ: why PREREQ is missing, or nothing when it is there.
h_reason() {
  case $h_prereqs_set in *" $1 "*) return 0 ;; esac
  case $1 in
    ROOT) [ "$(id -u)" -eq 0 ] || echo "needs root" ;;
    NETNS) unshare -u -m -n true 2>/dev/null || echo "cannot make UTS, mount and network namespaces" ;;
    WINE) command -v wine >/dev/null 2>&1 || echo "wine is not installed" ;;
    XVFB) command -v Xvfb >/dev/null 2>&1 || echo "Xvfb is not installed" ;;
    MMDEBSTRAP)
      if ! command -v mmdebstrap >/dev/null 2>&1; then echo "mmdebstrap is not installed"
      elif [ "$(id -u)" -ne 0 ]; then echo "a root made with mmdebstrap needs root to chroot into"
      fi ;;
    *[A-Z]*) echo "prerequisite $1 not met" ;;
    *) command -v "$1" >/dev/null 2>&1 || echo "$1 is not installed" ;;
  esac
}

# h_missing PREREQ,...: the reasons of the missing ones, joined with "; ".
h_missing() {
  _reasons=""
  for _p in $(printf '%s' "$1" | tr ',' ' '); do
    _r=$(h_reason "$_p")
    [ -z "$_r" ] || _reasons="${_reasons:+$_reasons; }$_p: $_r"
  done
  printf '%s' "$_reasons"
}

test_have_prereq() { [ -z "$(h_missing "$1")" ]; }

test_skip_unless() {
  _why=$(h_missing "$1")
  [ -n "$_why" ] || return 0
  h_skipped=$((h_skipped + 1))
  printf 'skip %s (%s)\n' "$2" "$_why"
  return 1
}

check() {
  if [ "$2" = "$3" ]; then
    h_passed=$((h_passed + 1))
    [ -z "${HARNESS_VERBOSE-}" ] || printf 'ok %s\n' "$1"
  else
    h_failed=$((h_failed + 1))
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

test_when_finished() {
  if [ -n "$h_in_test" ]; then
    h_cleanup="$1
$h_cleanup"
  else
    h_exit_cleanup="$1
$h_exit_cleanup"
  fi
}

test_expect_success() {
  _prereq=""
  if [ $# -eq 3 ]; then _prereq=$1; shift; fi
  if [ -n "$_prereq" ] && ! test_skip_unless "$_prereq" "$1"; then return 0; fi
  h_in_test=$1
  h_cleanup=""
  h_log=$(mktemp "${TMPDIR:-/tmp}/harness-test.XXXXXX")
  # The body runs in this shell, so that what it sets is seen afterwards
  # (its $1, $2... are this function's: use the script's variables).
  eval "$2" >"$h_log" 2>&1
  _status=$?
  h_in_test=""
  eval "$h_cleanup" >/dev/null 2>&1
  h_cleanup=""
  if [ "$_status" -eq 0 ]; then
    h_passed=$((h_passed + 1))
    [ -z "${HARNESS_VERBOSE-}" ] || printf 'ok %s\n' "$1"
  else
    h_failed=$((h_failed + 1))
    printf 'FAIL %s (exit status %s)\n' "$1" "$_status"
    tail -n 30 "$h_log" | sed 's/^/  /'
  fi
  rm -f "$h_log"
  return "$_status"
}

h_on_exit() {
  eval "$h_exit_cleanup" >/dev/null 2>&1
  h_exit_cleanup=""
}
trap h_on_exit EXIT
trap 'exit 130' INT TERM

test_done() {
  if [ "$h_skipped" -gt 0 ]; then
    echo "$h_passed passed, $h_failed failed, $h_skipped skipped"
  else
    echo "$h_passed passed, $h_failed failed"
  fi
  h_on_exit
  [ "$h_failed" -eq 0 ] || exit 1
  [ "$h_passed" -gt 0 ] || [ "$h_skipped" -eq 0 ] || exit 77
  exit 0
}

# test_skip_all REASON: nothing of this script can run here.
test_skip_all() {
  echo "skip all: $1"
  h_skipped=$((h_skipped + 1))
  test_done
}
