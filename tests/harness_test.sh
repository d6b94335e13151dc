#!/bin/sh
# harness.sh itself: small scripts using it, each with the closing line and
# exit status it must give, and the cleanups it must run. Among them the
# faults a harness can hide: a failing command in the middle of a test body,
# a body that ends the script, a run in which no test ran, and a nested suite
# that failed or ran nothing while its last line looked well.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/harness-test.XXXXXX")
test_when_finished 'rm -rf "$work"'

# Nested suites for test_run_suite: each prints what it is named for and
# exits with the status its name ends in.
suite() {  # suite NAME CLOSING-LINE STATUS
  printf 'echo "%s"\nexit %s\n' "$2" "$3" >"$work/suite-$1.sh"
}
suite passed "3 passed, 0 failed" 0
suite passed-skipped "2 passed, 0 failed, 1 skipped" 0
suite none-ran "0 passed, 0 failed" 0
suite failed-exit-0 "3 passed, 1 failed" 0
suite passed-exit-1 "3 passed, 0 failed" 1
suite no-closing-line "all good" 0
printf 'echo "skip all: needs a thing"\necho "0 passed, 0 failed, 1 skipped"\nexit 77\n' >"$work/suite-skipped.sh"

# name | script body (after sourcing harness.sh; <NL> a line break) |
# closing line | exit status
while IFS='|' read -r name body line status; do
  [ -n "$name" ] || continue
  printf '. "%s/harness.sh"\n%s\ntest_done\n' "$here" "$body" | sed 's/<NL>/\
/g' >"$work/$name.sh"
  output=$(cd "$work" && sh "$work/$name.sh" 2>&1)
  actual_status=$?
  check "$name: closing line" "$line" "$(printf '%s\n' "$output" | tail -n 1)"
  check "$name: exit status" "$status" "$actual_status"
done <<'CASES'
equal|check a x x; check_empty b ""|2 passed, 0 failed|0
different|check a x y; check b x x|1 passed, 1 failed|1
both sides empty|check a "" ""; check b x x|1 passed, 1 failed|1
one side empty|check a "" x; check b x ""|0 passed, 2 failed|1
empty expected, something there|check_empty a x|0 passed, 1 failed|1
both sides empty in a test|test_expect_success t "check a \"\" \"\""|0 passed, 1 failed|1
command passes|test_expect_success t "true && true"|1 passed, 0 failed|0
command fails midway|test_expect_success t "true && false && true"|0 passed, 1 failed|1
a failed check fails its test|test_expect_success t "check a x y && true"|0 passed, 1 failed|1
body from standard input|test_expect_success t - <<\EOF<NL>v='x y' &&<NL>check a "x y" "$v"<NL>EOF<NL>check b x "$v"|1 passed, 1 failed|1
body from standard input, chain broken|test_expect_success t - <<\EOF<NL>false<NL>true<NL>EOF|0 passed, 1 failed|1
checks in a test are the test|test_expect_success t "check a x x && check b y y"|1 passed, 0 failed|0
a failed check in a function fails its test|f() { check a x y; true; }; test_expect_success t "f"|0 passed, 1 failed|1
failed set-up: one failure, the rest skipped|test_expect_success setup "true && false"; test_expect_success t true; check c x x; test_run_suite s sh suite-passed.sh; test_expect_success MINE u true|0 passed, 1 failed, 4 skipped|1
failed set-up by a check|test_expect_success "setup the thing" "check a x y"; test_expect_success t true|0 passed, 1 failed, 1 skipped|1
failed set-up with a broken chain|test_expect_success setup "false; true"; test_expect_success t true|0 passed, 1 failed, 1 skipped|1
set-up that passed|test_expect_success setup true; test_expect_success t true|2 passed, 0 failed|0
tests before a failed set-up count|test_expect_success t true; test_expect_success setup false; test_expect_success u true|1 passed, 1 failed, 1 skipped|1
a failed test that is no set-up stops nothing|test_expect_success t false; test_expect_success u true|1 passed, 1 failed|1
set-up skipped for a prerequisite stops nothing|test_expect_success NO_SUCH_THING setup false; test_expect_success t true|1 passed, 0 failed, 1 skipped|0
broken chain: a failure before a semicolon|test_expect_success t "false; true"|0 passed, 1 failed|1
broken chain: a failure before a line break|test_expect_success t "false<NL>true"|0 passed, 1 failed|1
broken chain: a passing body too|test_expect_success t "true; true"|0 passed, 1 failed|1
chain over if, loop and group|test_expect_success t "if true; then a=1; fi && for i in 1 2; do b=\$i; done && { c=3; d=4; } && [ \$b\$c\$d = 234 ]"|1 passed, 0 failed|0
return ends the body|test_expect_success t "return 3"; test_expect_success u "true"|1 passed, 1 failed|1
exit 0 in a body|test_expect_success t "exit 0"; check never x x|FATAL: the test "t" ended the script (exit 0)|1
exit 1 in a body|test_expect_success t "true && exit 1"|FATAL: the test "t" ended the script (exit 1)|1
exit outside a test|check a x x; exit 0|FATAL: the script ended before test_done (exit 0)|1
body sees and sets the script's variables|v=1; test_expect_success t "[ \$v = 1 ] && w=2"; check w 2 "$w"|2 passed, 0 failed|0
missing prerequisite skips|test_expect_success NO_SUCH_THING t false|0 passed, 0 failed, 1 skipped|77
missing command skips|test_expect_success no-such-command-here t false|0 passed, 0 failed, 1 skipped|77
met prerequisite runs|test_set_prereq MINE; test_expect_success MINE t false|0 passed, 1 failed|1
skip and pass|test_skip_unless NO_SUCH_THING part; check a x x|1 passed, 0 failed, 1 skipped|0
no test ran|:|0 passed, 0 failed|1
skip all|test_skip_all "no build"|0 passed, 0 failed, 1 skipped|77
require what is missing|test_require NO_SUCH_THING; check never x x|0 passed, 0 failed, 1 skipped|77
require what is there|test_set_prereq MINE; test_require MINE; check a x x|1 passed, 0 failed|0
suite that passed|test_run_suite s sh suite-passed.sh|1 passed, 0 failed|0
suite that passed and skipped|test_run_suite s sh suite-passed-skipped.sh|1 passed, 0 failed|0
suite in which no test ran|test_run_suite s sh suite-none-ran.sh|0 passed, 1 failed|1
suite with a failure that exits 0|test_run_suite s sh suite-failed-exit-0.sh|0 passed, 1 failed|1
suite that passed but exits 1|test_run_suite s sh suite-passed-exit-1.sh|0 passed, 1 failed|1
suite without a closing line|test_run_suite s sh suite-no-closing-line.sh|0 passed, 1 failed|1
suite skipped|test_run_suite s sh suite-skipped.sh; check a x x|1 passed, 0 failed, 1 skipped|0
CASES

# What the failures say.
say() {  # say BODY: the output of a script with BODY
  printf '. "%s/harness.sh"\n%s\ntest_done\n' "$here" "$1" >"$work/say.sh"
  (cd "$work" && sh "$work/say.sh" 2>&1)
}
check "a broken chain is named" \
  "FAIL t (broken &&-chain: a command of the body does not decide its status)" \
  "$(say 'test_expect_success t "false; true"' | grep '^FAIL')"
check "no test ran is named" "FATAL: no test ran" "$(say ':' | grep '^FATAL')"
check "a skipped suite gives its reason" "skip s (needs a thing)" \
  "$(say 'test_run_suite s sh suite-skipped.sh' | grep '^skip')"
check "a failed suite shows its closing line" \
  "FAIL s (exit status 0, closing line: 3 passed, 1 failed)" \
  "$(say 'test_run_suite s sh suite-failed-exit-0.sh' | grep '^FAIL')"

check "a failed set-up gives the reason for the skips" \
  "skip t (set-up failed: setup build)|skip c (set-up failed: setup build)" \
  "$(say 'test_expect_success "setup build" false; test_expect_success t true; check c x x' | grep '^skip' | tr '\n' '|' | sed 's/|$//')"
check "a check with both sides empty says so" \
  "FAIL a (both sides are empty: check_empty is for when nothing is expected)" \
  "$(say 'check a "" ""' | grep '^FAIL')"
check "check_empty shows what was there" "FAIL a|  expected: (nothing)|  actual:   x" \
  "$(say 'check_empty a x' | grep -A2 '^FAIL' | tr '\n' '|' | sed 's/|$//')"
check "a failed check in a test is shown in its output" "  FAIL a|    expected: x|    actual:   y" \
  "$(say 'test_expect_success t "check a x y"' | grep -A2 '^  FAIL' | tr '\n' '|' | sed 's/|$//')"

# HOME and the XDG folders: fresh and empty, each its own, none the caller's,
# and gone when the script ends, also when it ends early. The script prints
# them, then writes into each.
for ending in 'test_done' 'exit 3'; do
  printf '. "%s/harness.sh"\n%s\n%s\n' "$here" '
for v in "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"; do
  [ -d "$v" ] && [ -z "$(ls -A "$v")" ] && echo "$v" >"$v/written" && echo "folder $v"
done
test_expect_success t "true"' "$ending" >"$work/homes.sh"
  folders=$(cd "$work" && env HOME=/nonexistent/home XDG_CONFIG_HOME=/nonexistent/config \
    XDG_DATA_HOME=/nonexistent/data XDG_CACHE_HOME=/nonexistent/cache sh "$work/homes.sh" 2>&1 |
    sed -n 's/^folder //p')
  check "$ending: four fresh, empty folders" 4 "$(printf '%s\n' "$folders" | grep -c .)"
  check "$ending: each its own" 4 "$(printf '%s\n' "$folders" | sort -u | grep -c .)"
  check_empty "$ending: none the caller's" "$(printf '%s\n' "$folders" | grep -e '^/nonexistent' -e "^$HOME" -e "^$XDG_DATA_HOME")"
  check "$ending: in one temporary folder" 1 "$(printf '%s\n' "$folders" | xargs -n 1 dirname | sort -u | grep -c .)"
  check_empty "$ending: removed at the end" "$(printf '%s\n' "$folders" | while read -r f; do [ ! -e "$(dirname "$f")" ] || echo "$f"; done)"
done

# A test's cleanup runs when it ends, passed or failed; the script's when
# the script ends, even when it exits early, and a test's when its body
# ends the script.
printf '. "%s/harness.sh"\n%s\n' "$here" '
test_expect_success t1 "test_when_finished \"echo t1 >>cleaned\" && true"
test_expect_success t2 "test_when_finished \"echo t2 >>cleaned\" && false"
echo "after tests: $(cat cleaned | tr "\n" " ")"
test_when_finished "echo script >>cleaned"
test_expect_success t3 "test_when_finished \"echo t3 >>cleaned\" && exit 3"' >"$work/cleanup.sh"
output=$(cd "$work" && sh "$work/cleanup.sh" 2>&1)
check "cleanup: each test's, when it ends" "after tests: t1 t2 " "$(printf '%s\n' "$output" | grep '^after tests:')"
check "cleanup: the ending test's and the script's, at an early exit" "t1 t2 t3 script" \
  "$(tr '\n' ' ' <"$work/cleaned" | sed 's/ $//')"
check "a failed test shows its output and status" "FAIL t2 (exit status 1)" "$(printf '%s\n' "$output" | grep '^FAIL')"
test_done
