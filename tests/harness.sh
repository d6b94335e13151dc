# The shell test harness (sourced by every shell test), after git's
# t/test-lib.sh:
#   check NAME EXPECTED ACTUAL        one comparison: passes when equal and
#                                     not both empty (two programs that both
#                                     print nothing do not agree)
#   check_empty NAME ACTUAL           passes when ACTUAL is empty
#   test_expect_success [PREREQ,...] NAME 'commands'
#                                     one test: passes when the commands,
#                                     chained with &&, exit 0; skipped, with
#                                     the reason, when a prerequisite is
#                                     missing; with '-' for the commands,
#                                     they are read from standard input (a
#                                     here-document: <<\EOF)
#   test_run_suite NAME COMMAND...    one test: a nested suite on this
#                                     harness, judged by its exit status and
#                                     its closing line
#   test_when_finished 'commands'     cleanup run when the current test ends
#                                     (outside a test: when the script ends)
#   test_have_prereq PREREQ,...       whether all are there (no output)
#   test_skip_unless PREREQ,... WHAT  the same, counting WHAT as skipped with
#                                     the reason when one is missing
#   test_set_prereq NAME              declares a prerequisite met
#   test_skip_all REASON              nothing of the script can run here
#   test_require PREREQ,...           test_skip_all, with the reasons, unless
#                                     all are there
#   test_require_wine RUNNER PROGRAM  the same, unless this machine runs
#                                     PROGRAM under Wine (RUNNER is
#                                     cmake/wine-run.sh)
#   test_handed_over STATUS           ends a script whose tests ran in a
#                                     process of their own on this harness
#                                     (which closed the run), with its status
#   test_done                         "N passed, N failed[, N skipped]"
#
# Inside a test's body a check is part of that test: it says why it failed
# and breaks the &&-chain, and the test is what is counted. Outside a test a
# check is counted on its own.
#
# A test whose name starts with "setup" prepares what the tests after it
# use. When it fails, that is the one failure: every later test, check and
# suite of the script is skipped with the reason "set-up failed". (A set-up
# test skipped for a missing prerequisite stops nothing: the tests that need
# what it makes carry the same prerequisite.)
#
# Every script gets a temporary folder of its own with fresh, empty HOME,
# XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME in it, so that nothing
# of the user's is read or written; the folder goes when the script ends. A
# script or a test may point them elsewhere.
#
# test_done exits 1 when a test failed or when no test ran at all; 77 when
# every test was skipped for a stated reason; else 0. A script that ends any
# other way (an exit in a test body or outside one) has failed: "FATAL" says
# where, and the status is 1, as with git's die().
#
# A test body is checked for a broken &&-chain first, as git does: it is run
# once behind a command that fails with status 117, which an unbroken chain
# stops at. A broken one is a failure of its own ("broken &&-chain"), so
# that a failing command in the middle of a body can never go unnoticed.
#
# With HARNESS_VERBOSE set, each passed check is named too ("ok NAME").
# Prerequisites known here: ROOT, NAMESPACES (UTS and mount namespaces),
# NETNS (and a network namespace), USERNS (a user namespace), WINE64, WINE32 (the machine runs 64-bit
# or 32-bit Windows programs under Wine: cmake/wine-run.sh --probe), XVFB,
# MMDEBSTRAP, and any command name in lower case (present on PATH). The
# harness's own names start with h_; no other script touches them.

h_passed=0
h_failed=0
h_skipped=0
h_cleanup=""        # the current test's cleanup
h_exit_cleanup=""   # the script's cleanup
h_in_test=""
h_test_checks_failed=0  # the checks failed in the current test's body
h_exit_ok=""
h_setup_failed=""   # the set-up test that failed
h_prereqs_set=" "
# The source tree, found upwards from the script (for cmake/wine-run.sh).
h_source=$(cd "$(dirname "$0")" && while [ ! -f cmake/wine-run.sh ] && [ "$PWD" != / ]; do cd ..; done && pwd)

test_set_prereq() { h_prereqs_set="$h_prereqs_set$1 "; }

# h_wine_reason win32|win64: why Windows programs of that kind cannot run
# under Wine here, or nothing. The answer of cmake/wine-run.sh --probe, which
# test runs give once through SYSID_WINE32/SYSID_WINE64.
h_wine_reason() {
  h_probe=$(sh "$h_source/cmake/wine-run.sh" --probe "$1" 2>&1) && return 0
  printf '%s' "${h_probe#*: }"
}

# h_reason PREREQ: why PREREQ is missing, or nothing when it is there.
h_reason() {
  case $h_prereqs_set in *" $1 "*) return 0 ;; esac
  case $1 in
    ROOT) [ "$(id -u)" -eq 0 ] || echo "needs root" ;;
    NAMESPACES) unshare -u -m true 2>/dev/null || echo "cannot make UTS and mount namespaces (needs root)" ;;
    NETNS) unshare -u -m -n true 2>/dev/null || echo "cannot make UTS, mount and network namespaces (needs root)" ;;
    USERNS) unshare -U -r true 2>/dev/null || echo "cannot make a user namespace (unshare -U refused: user namespaces are off here)" ;;
    WINE64) h_wine_reason win64 ;;
    WINE32) h_wine_reason win32 ;;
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
  h_reasons=""
  for h_p in $(printf '%s' "$1" | tr ',' ' '); do
    h_r=$(h_reason "$h_p")
    [ -z "$h_r" ] || h_reasons="${h_reasons:+$h_reasons; }$h_p: $h_r"
  done
  printf '%s' "$h_reasons"
}

test_have_prereq() { [ -z "$(h_missing "$1")" ]; }

test_skip_unless() {
  h_why=$(h_missing "$1")
  [ -n "$h_why" ] || return 0
  h_skipped=$((h_skipped + 1))
  printf 'skip %s (%s)\n' "$2" "$h_why"
  return 1
}

h_pass() {
  h_passed=$((h_passed + 1))
  [ -z "${HARNESS_VERBOSE-}" ] || printf 'ok %s\n' "$1"
}

# h_after_failed_setup WHAT: skips WHAT when a set-up test has failed.
h_after_failed_setup() {
  [ -n "$h_setup_failed" ] || return 1
  h_skipped=$((h_skipped + 1))
  printf 'skip %s (set-up failed: %s)\n' "$1" "$h_setup_failed"
}

# h_check_passed NAME / h_check_failed NAME EXPECTED ACTUAL [WHY]: the end of
# a check, counted only outside a test.
h_check_passed() {
  if [ -n "$h_in_test" ]; then
    [ -z "${HARNESS_VERBOSE-}" ] || printf 'ok %s\n' "$1"
  else
    h_pass "$1"
  fi
}
h_check_failed() {
  if [ -n "$h_in_test" ]; then
    h_test_checks_failed=$((h_test_checks_failed + 1))
  else
    h_failed=$((h_failed + 1))
  fi
  printf 'FAIL %s%s\n  expected: %s\n  actual:   %s\n' "$1" "${4:+ ($4)}" "$2" "$3"
  # Inside a test's body, a failed check breaks its &&-chain too, so
  # that the test fails and shows why; and the test fails even where its
  # status is lost (a check in a function, not last in it).
  return 1
}

check() {
  if [ -z "$h_in_test" ] && h_after_failed_setup "$1"; then return 0; fi
  if [ -z "$2" ] && [ -z "$3" ]; then
    h_check_failed "$1" "" "" "both sides are empty: check_empty is for when nothing is expected"
  elif [ "$2" = "$3" ]; then
    h_check_passed "$1"
  else
    h_check_failed "$1" "$2" "$3"
  fi
}

check_empty() {
  if [ -z "$h_in_test" ] && h_after_failed_setup "$1"; then return 0; fi
  if [ -z "$2" ]; then
    h_check_passed "$1"
  else
    h_check_failed "$1" "(nothing)" "$2"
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

# h_failed_setup NAME: when the failed test NAME is a set-up, nothing after it
# runs.
h_failed_setup() {
  case $1 in setup*) h_setup_failed=$1 ;; esac
}

# The body runs in this shell, so that what it sets is seen afterwards (its
# $1, $2... are this function's: use the script's variables); a "return" in
# it ends the body.
h_eval_body() { eval "$1"; }

test_expect_success() {
  h_prereq=""
  if [ $# -eq 3 ]; then h_prereq=$1; shift; fi
  if [ "$2" = - ]; then
    h_body=$(cat)
    set -- "$1" "$h_body"
  fi
  if h_after_failed_setup "$1"; then return 0; fi
  if [ -n "$h_prereq" ] && ! test_skip_unless "$h_prereq" "$1"; then return 0; fi
  h_in_test=$1
  h_cleanup=""
  h_log=$(mktemp "${TMPDIR:-/tmp}/harness-test.XXXXXX")
  # An unbroken chain stops at once; a broken one goes on past the break.
  h_eval_body "(exit 117) && $2" >"$h_log" 2>&1
  h_status=$?
  if [ "$h_status" -ne 117 ]; then
    h_in_test=""
    eval "$h_cleanup" >/dev/null 2>&1
    h_cleanup=""
    h_failed=$((h_failed + 1))
    h_failed_setup "$1"
    printf 'FAIL %s (broken &&-chain: a command of the body does not decide its status)\n' "$1"
    printf '%s\n' "$2" | sed 's/^/  /'
    rm -f "$h_log"
    return 1
  fi
  h_test_checks_failed=0
  h_eval_body "$2" >"$h_log" 2>&1
  h_status=$?
  if [ "$h_status" -eq 0 ] && [ "$h_test_checks_failed" -gt 0 ]; then
    h_status=1
    echo "(exit status 0, but $h_test_checks_failed check(s) failed)" >>"$h_log"
  fi
  h_in_test=""
  eval "$h_cleanup" >/dev/null 2>&1
  h_cleanup=""
  if [ "$h_status" -eq 0 ]; then
    h_pass "$1"
  else
    h_failed=$((h_failed + 1))
    h_failed_setup "$1"
    printf 'FAIL %s (exit status %s)\n' "$1" "$h_status"
    tail -n 30 "$h_log" | sed 's/^/  /'
  fi
  rm -f "$h_log"
  return "$h_status"
}

# test_run_suite NAME COMMAND...: COMMAND, a suite on this harness, passes
# when it exits 0 and closes on "N passed, 0 failed[, N skipped]" with N
# above 0; exit status 77 is a skip, with the suite's reason; anything else
# fails, and shows the suite's failures.
test_run_suite() {
  h_name=$1
  shift
  if h_after_failed_setup "$h_name"; then return 0; fi
  h_out=$("$@" 2>&1)
  h_status=$?
  h_last=$(printf '%s\n' "$h_out" | tail -n 1)
  h_summary=$(printf '%s\n' "$h_last" | sed -n 's/^\([0-9][0-9]*\) passed, 0 failed\(, [0-9][0-9]* skipped\)\{0,1\}$/\1/p')
  if [ "$h_status" -eq 77 ]; then
    h_skipped=$((h_skipped + 1))
    printf 'skip %s (%s)\n' "$h_name" \
      "$(printf '%s\n' "$h_out" | sed -n 's/^skip all: //p' | tail -n 1)"
    return 0
  fi
  if [ "$h_status" -eq 0 ] && [ -n "$h_summary" ] && [ "$h_summary" -gt 0 ]; then
    h_pass "$h_name ($h_last)"
    return 0
  fi
  h_failed=$((h_failed + 1))
  printf 'FAIL %s (exit status %s, closing line: %s)\n' "$h_name" "$h_status" "$h_last"
  printf '%s\n' "$h_out" | grep -A3 -e '^FAIL' -e '^FATAL' | head -n 30 | sed 's/^/  /'
  return 1
}

h_on_exit() {
  h_code=$?
  if [ -z "$h_exit_ok" ]; then
    if [ -n "$h_in_test" ]; then
      printf 'FATAL: the test "%s" ended the script (exit %s)\n' "$h_in_test" "$h_code"
    else
      printf 'FATAL: the script ended before test_done (exit %s)\n' "$h_code"
    fi
    h_code=1
  fi
  h_in_test=""
  eval "$h_cleanup" >/dev/null 2>&1
  eval "$h_exit_cleanup" >/dev/null 2>&1
  h_exit_cleanup=""
  exit "$h_code"
}
trap h_on_exit EXIT
trap 'h_exit_ok=yes; exit 130' INT TERM

# HOME and the XDG folders: fresh ones, in a temporary folder of this
# script's (what programs keep per user, such as the licence tool's ledger,
# or look for there, such as licences, is never the user's).
h_tmp=$(mktemp -d "${TMPDIR:-/tmp}/harness.XXXXXX") || {
  h_exit_ok=yes
  echo "FATAL: cannot make a temporary folder"
  exit 1
}
h_exit_cleanup="rm -rf '$h_tmp'
$h_exit_cleanup"
mkdir "$h_tmp/home" "$h_tmp/config" "$h_tmp/data" "$h_tmp/cache"
HOME=$h_tmp/home
XDG_CONFIG_HOME=$h_tmp/config
XDG_DATA_HOME=$h_tmp/data
XDG_CACHE_HOME=$h_tmp/cache
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME

test_done() {
  [ "$h_passed" -gt 0 ] || [ "$h_failed" -gt 0 ] || [ "$h_skipped" -gt 0 ] ||
    echo "FATAL: no test ran"
  if [ "$h_skipped" -gt 0 ]; then
    echo "$h_passed passed, $h_failed failed, $h_skipped skipped"
  else
    echo "$h_passed passed, $h_failed failed"
  fi
  h_exit_ok=yes
  [ "$h_failed" -eq 0 ] || exit 1
  if [ "$h_passed" -eq 0 ]; then
    [ "$h_skipped" -gt 0 ] && exit 77
    exit 1
  fi
  exit 0
}

# test_skip_all REASON: nothing of this script can run here.
test_skip_all() {
  echo "skip all: $1"
  h_skipped=$((h_skipped + 1))
  test_done
}

test_require() {
  h_why=$(h_missing "$1")
  [ -z "$h_why" ] || test_skip_all "$h_why"
}

test_require_wine() {
  h_why=$("$1" --probe "$2" 2>&1) || test_skip_all "$h_why"
}

test_handed_over() {
  h_exit_ok=yes
  exit "$1"
}
