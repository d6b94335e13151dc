# The ledger on PostgreSQL, on a cluster of this test's own: the engine
# cases of ledger_database_test, which need a database to use, and the
# licence tool's commands on a ledger given as a postgresql:// URL.
# Usage: ledger_postgres_e2e.sh LEDGER_DATABASE_TEST SYSTEMID-LICENCE
. "$(dirname "$0")/../harness.sh"
. "$(dirname "$0")/postgres.sh"
database_test=$1
tool=$2
work=$h_tmp/work
mkdir "$work"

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

test_expect_success 'setup: a key pair' '
  "$tool" keygen "$work/private.pem" "$work/public.pem" >/dev/null 2>&1
'

test_expect_success 'an empty database becomes a ledger: issue, list, renew, revoke, revocations' - <<\EOF
"$tool" issue --key "$work/private.pem" --product P --id 02FC-0000-0001-564D- \
  --ledger "$POSTGRES_URL" -o "$work/one.lic" 2>"$work/err" &&
check "issue tells the number alone" "Issued licence L-000001 to $work/one.lic." \
  "$(grep -v "not encrypted" "$work/err")" &&
check "the table of versions" 2 "$(psql -d ledger -Atc "SELECT version FROM ledger_version")" &&
"$tool" renew L-000001 --key "$work/private.pem" --ledger "$POSTGRES_URL" -o "$work/two.lic" \
  2>/dev/null &&
"$tool" issue --key "$work/private.pem" --product P --id 02FC-0000-0002-564D- \
  --ledger "$POSTGRES_URL" -o "$work/three.lic" 2>/dev/null &&
"$tool" revoke L-000003 --reason "Refunded" --ledger "$POSTGRES_URL" 2>/dev/null &&
"$tool" ledger --ledger "$POSTGRES_URL" --csv >"$work/listed.csv" &&
check "three licences" "L-000001 L-000002 L-000003" \
  "$(tail -n +2 "$work/listed.csv" | cut -d, -f1 | tr '\n' ' ' | sed 's/ $//')" &&
"$tool" revocations --key "$work/private.pem" --ledger "$POSTGRES_URL" -o "$work/list.txt" \
  2>/dev/null &&
check "the list names the superseded and the revoked" \
  "Revoked: L-000001; superseded by L-000002|Revoked: L-000003" \
  "$(grep "^Revoked:" "$work/list.txt" | tr '\n' '|' | sed 's/|$//')" &&
check "its sequence" "Sequence: 1" "$(grep "^Sequence:" "$work/list.txt")"
EOF

test_expect_success 'renewing a superseded licence is refused on PostgreSQL too' '
    code=$("$tool" renew L-000001 --key "$work/private.pem" --ledger "$POSTGRES_URL" -o "$work/no.lic" \
    2>"$work/err" >/dev/null; echo $?) &&
  check "exit status" 65 $code &&
  check "the reason" 1 "$(grep -c "superseded by L-000002" "$work/err")"
'

test_expect_success 'a database of other tables, and a ledger of a newer version, are refused' - <<\EOF
psql -q -d postgres -c "CREATE DATABASE other" &&
psql -q -d other -c "CREATE TABLE invoices (id BIGINT)" &&
other="postgresql:///other?host=$PGHOST&user=postgres" &&
code=$("$tool" issue --key "$work/private.pem" --product P --id 02FC-0000-0003-564D- \
  --ledger "$other" -o "$work/other.lic" 2>"$work/err" >/dev/null; echo $?) &&
check "exit status, other tables" 74 $code &&
check "the reason" 1 "$(grep -c "holds tables, but no licence ledger" "$work/err")" &&
psql -q -d ledger -c "UPDATE ledger_version SET version = 99" &&
code=$("$tool" ledger --ledger "$POSTGRES_URL" 2>"$work/err" >/dev/null; echo $?) &&
check "exit status, a newer ledger" 66 $code &&
check "the reason" 1 "$(grep -c "ledger version 99; this one knows version 2" "$work/err")" &&
psql -q -d ledger -c "UPDATE ledger_version SET version = 2"
EOF

test_expect_success 'a server that is not there is named without the password' '
    code=$("$tool" ledger --ledger "postgresql://sales:s3cret@127.0.0.1:1/ledger?connect_timeout=5" \
    2>"$work/err" >/dev/null; echo $?) &&
  check "exit status" 66 $code &&
  check "the ledger named" 1 "$(grep -c "postgresql://sales:\*\*\*@127.0.0.1:1/ledger" "$work/err")" &&
  check_empty "no password" "$(grep s3cret "$work/err")"
'

test_done
