#!/bin/sh
# harness.sh itself: small scripts using it, each with the closing line and
# exit status it must give, and the cleanups it must run.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/harness-test.XXXXXX")
test_when_finished 'rm -rf "$work"'

# name | script body (after sourcing harness.sh) | closing line | exit status
while IFS='|' read -r name body line status; do
  [ -n "$name" ] || continue
  printf '. "%s/harness.sh"\n%s\ntest_done\n' "$here" "$body" >"$work/$name.sh"
  output=$(cd "$work" && sh "$work/$name.sh" 2>&1)
  actual_status=$?
  check "$name: closing line" "$line" "$(printf '%s\n' "$output" | tail -n 1)"
  check "$name: exit status" "$status" "$actual_status"
done <<'CASES'
equal|check a x x; check b "" ""|2 passed, 0 failed|0
different|check a x y; check b x x|1 passed, 1 failed|1
command passes|test_expect_success t "true && true"|1 passed, 0 failed|0
command fails midway|test_expect_success t "true && false && true"|0 passed, 1 failed|1
body sees and sets the script's variables|v=1; test_expect_success t "[ \$v = 1 ] && w=2"; check w 2 "$w"|2 passed, 0 failed|0
missing prerequisite skips|test_expect_success NO_SUCH_THING t false|0 passed, 0 failed, 1 skipped|77
missing command skips|test_expect_success no-such-command-here t false|0 passed, 0 failed, 1 skipped|77
met prerequisite runs|test_set_prereq MINE; test_expect_success MINE t false|0 passed, 1 failed|1
skip and pass|test_skip_unless NO_SUCH_THING part; check a x x|1 passed, 0 failed, 1 skipped|0
nothing run|:|0 passed, 0 failed|0
skip all|test_skip_all "no build"|0 passed, 0 failed, 1 skipped|77
CASES

# A test's cleanup runs when it ends, passed or failed; the script's when
# the script ends, even when it exits early.
printf '. "%s/harness.sh"\n%s\n' "$here" '
test_expect_success t1 "test_when_finished \"echo t1 >>cleaned\"; true"
test_expect_success t2 "test_when_finished \"echo t2 >>cleaned\"; false"
echo "after tests: $(cat cleaned | tr "\n" " ")"
test_when_finished "echo script >>cleaned"
exit 3' >"$work/cleanup.sh"
output=$(cd "$work" && sh "$work/cleanup.sh" 2>&1)
check "cleanup: each test's, when it ends" "after tests: t1 t2 " "$(printf '%s\n' "$output" | grep '^after tests:')"
check "cleanup: the script's, at an early exit" "t1 t2 script" "$(tr '\n' ' ' <"$work/cleaned" | sed 's/ $//')"
check "a failed test shows its output and status" "FAIL t2 (exit status 1)" "$(printf '%s\n' "$output" | grep '^FAIL')"
test_done
