# The ledger's database on PostgreSQL, on a cluster of this test's own: the
# engine cases of ledger_database_test, which need a database to use.
# Usage: ledger_postgres_e2e.sh LEDGER_DATABASE_TEST
. "$(dirname "$0")/../harness.sh"
. "$(dirname "$0")/postgres.sh"
database_test=$1

test_require POSTGRES
postgres_start "$h_tmp/postgres" || test_skip_all "a PostgreSQL cluster would not start here"

test_expect_success 'the engine cases pass on PostgreSQL, none skipped' '
  test_when_finished "cat out.txt" &&
  SYSID_TEST_POSTGRES_URL=$POSTGRES_URL "$database_test" --gtest_filter="Engines/*Postgres*" \
    >out.txt 2>&1 &&
  ran=$(sed -n "s/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p" out.txt) &&
  check "cases run" 3 "$ran" &&
  check_empty "cases skipped" "$(grep "SKIPPED" out.txt)"
'

test_done
