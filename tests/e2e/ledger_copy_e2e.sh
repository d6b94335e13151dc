# ledger copy FROM TO: a file ledger with licences (issued, renewed,
# revoked), an order with its seats taken and a revocation list, copied to
# an empty PostgreSQL database of this test's own cluster and back to a new
# file: the listings of all three are the same, numbering goes on where it
# stopped, a TO that holds a ledger is refused with nothing changed, and
# FROM is left as it was.
# Usage: ledger_copy_e2e.sh SYSTEMID-LICENCE
. "$(dirname "$0")/../harness.sh"
. "$(dirname "$0")/postgres.sh"
tool=$1
work=$h_tmp/work
mkdir "$work"
file=$work/ledger.sqlite3
command -v sqlite3 >/dev/null 2>&1 && test_set_prereq SQLITE3

test_require POSTGRES
postgres_start "$h_tmp/postgres" || test_skip_all "a PostgreSQL cluster would not start here"
pg=$POSTGRES_URL

# Both listings of a ledger, one after the other.
listings() {
  "$tool" ledger --ledger "$1" --json && "$tool" order show "$(cat "$work/key")" --json --ledger "$1"
}

test_expect_success 'setup: a file ledger of licences issued, renewed, revoked, on an order, and a revocation list' - <<\EOF
"$tool" keygen "$work/private.pem" "$work/public.pem" >/dev/null 2>&1 &&
"$tool" issue --key "$work/private.pem" --product P --id 02FC-0000-0001-564D- --licensee "Alpha" \
  --ledger "$file" -o "$work/1.lic" 2>/dev/null &&
"$tool" renew L-000001 --key "$work/private.pem" --ledger "$file" -o "$work/2.lic" 2>/dev/null &&
"$tool" issue --key "$work/private.pem" --product P --id 02FC-0000-0002-564D- --ledger "$file" \
  -o "$work/3.lic" 2>/dev/null &&
"$tool" revoke L-000003 --reason "Refunded" --ledger "$file" 2>/dev/null &&
"$tool" order add --product "Orders Product" --licensee "Example GmbH" --seats 3 \
  --transfers-per-year 2 --feature pro --ledger "$file" >"$work/key" 2>/dev/null &&
for n in 4 5; do
  "$tool" issue --order "$(cat "$work/key")" --key "$work/private.pem" \
    --id "02FC-0000-000$n-564D-" --ledger "$file" -o "$work/$n.lic" 2>/dev/null || return 1
done &&
"$tool" revocations --key "$work/private.pem" --ledger "$file" -o "$work/list1.txt" 2>/dev/null &&
listings "$file" >"$work/file.json" &&
check "the order's two seats taken" 2 \
  "$("$tool" order show "$(cat "$work/key")" --json --ledger "$file" | grep -c '"L-00000[45]"')" &&
sha256sum "$file" >"$work/file.sum"
EOF

test_expect_success 'the file ledger copied to an empty PostgreSQL database lists the same' - <<\EOF
"$tool" ledger copy "$file" "$pg" 2>"$work/err" &&
check "what was copied" \
  "Copied 5 licences, 1 order, 1 revocation, 1 revocation list from \"$file\" to \"$pg\"." \
  "$(cat "$work/err")" &&
listings "$pg" >"$work/pg.json" &&
check "ledger --json and order show --json" "$(cat "$work/file.json")" "$(cat "$work/pg.json")" &&
check "the sequences kept" "1 2 3 4 5|1" \
  "$(psql -d ledger -Atc "SELECT string_agg(sequence::text, ' ' ORDER BY sequence) FROM licences")|$(psql -d ledger -Atc "SELECT string_agg(sequence::text, ' ') FROM revocation_lists")" &&
sha256sum -c --quiet "$work/file.sum"
EOF

test_expect_success 'numbering goes on in the copy: the next licence, order seat and revocation list' - <<\EOF
"$tool" issue --key "$work/private.pem" --product P --id 02FC-0000-0006-564D- --ledger "$pg" \
  -o "$work/6.lic" 2>/dev/null &&
check "the next number" "Licence: L-000006" "$(grep "^Licence:" "$work/6.lic")" &&
check "its sequence after the copied" 6 \
  "$(psql -d ledger -Atc "SELECT sequence FROM licences WHERE number = 'L-000006'")" &&
"$tool" issue --order "$(cat "$work/key")" --key "$work/private.pem" --id 02FC-0000-0004-564D- \
  --ledger "$pg" -o "$work/4again.lic" 2>/dev/null &&
check "a computer that holds a seat gets its licence again" "Licence: L-000004" \
  "$(grep "^Licence:" "$work/4again.lic")" &&
"$tool" order add --product Q --licensee "Other Ltd" --seats 1 --ledger "$pg" >/dev/null 2>&1 &&
"$tool" revocations --key "$work/private.pem" --ledger "$pg" -o "$work/list2.txt" 2>/dev/null &&
check "the next revocation list" "Sequence: 2" "$(grep "^Sequence:" "$work/list2.txt")"
EOF

test_expect_success 'a TO that holds a ledger is refused, named, with nothing changed' - <<\EOF
listings "$pg" >"$work/pg-before.json" &&
sha256sum "$file" >"$work/file.sum" &&
for pair in "$file $pg" "$pg $file"; do
  set -- $pair
  code=$("$tool" ledger copy "$1" "$2" 2>"$work/err"; echo $?) &&
  check "exit status ($1 to $2)" 65 "$code" &&
  check "the reason" \
    "The ledger \"$2\" holds a ledger already; copy into an empty database or a new file; nothing was written." \
    "$(cat "$work/err")" || return 1
done &&
check "the database as it was" "$(cat "$work/pg-before.json")" "$(listings "$pg")" &&
sha256sum -c --quiet "$work/file.sum"
EOF

test_expect_success 'the PostgreSQL ledger copied back to a new file lists the same' - <<\EOF
"$tool" ledger copy "$pg" "$work/back.sqlite3" 2>"$work/err" &&
check "what was copied" 1 \
  "$(grep -c "^Copied 6 licences, 2 orders, 1 revocation, 2 revocation lists from" "$work/err")" &&
check "ledger --json and order show --json" "$(listings "$pg")" "$(listings "$work/back.sqlite3")" &&
"$tool" issue --key "$work/private.pem" --product P --id 02FC-0000-0007-564D- \
  --ledger "$work/back.sqlite3" -o "$work/7.lic" 2>/dev/null &&
check "the next number" "Licence: L-000007" "$(grep "^Licence:" "$work/7.lic")"
EOF

test_expect_success 'what cannot be copied is refused and leaves no TO behind' - <<\EOF
while IFS='|' read -r from to status reason; do
  code=$("$tool" ledger copy "$from" "$to" 2>"$work/err"; echo $?) &&
  check "exit status ($from to $to)" "$status" "$code" &&
  check "the reason ($from)" 1 "$(grep -c "$reason" "$work/err")" &&
  check_empty "no TO made ($to)" "$(ls "$work" | grep "^new")" || return 1
done <<TABLE &&
$work/missing.sqlite3|$work/new1.sqlite3|66|does not exist: nothing to copy
$file|$file|65|are the same ledger
$work/1.lic|$work/new2.sqlite3|66|file is not a database
$file|$work/nofolder/new3.sqlite3|74|nofolder
TABLE
code=$("$tool" ledger copy "$file" 2>"$work/err"; echo $?) &&
check "one ledger alone: usage" 64 "$code"
EOF

test_expect_success SQLITE3 'a ledger of version 1 is copied as upgraded, and left at version 1' - <<\EOF
sqlite3 "$work/v1.sqlite3" "CREATE TABLE licences (sequence INTEGER PRIMARY KEY,
  number TEXT NOT NULL UNIQUE, issued_at TEXT NOT NULL, product TEXT NOT NULL, licensee TEXT,
  not_before TEXT, expires TEXT, updates_until TEXT, system_ids TEXT NOT NULL,
  features TEXT NOT NULL, supersedes TEXT, fingerprint TEXT NOT NULL, request TEXT,
  licence TEXT NOT NULL);
  INSERT INTO licences (sequence, number, issued_at, product, system_ids, features, fingerprint,
    licence, supersedes) VALUES
    (1, 'L-000001', '2026-01-01T00:00:00Z', 'P', '02FC-0000-0001-564D-', '', 'SHA256:x', 'a', NULL),
    (2, 'L-000002', '2026-02-01T00:00:00Z', 'P', '02FC-0000-0001-564D-', '', 'SHA256:x', 'b',
     'L-000001');
  PRAGMA user_version = 1;" &&
"$tool" ledger copy "$work/v1.sqlite3" "$work/v2.sqlite3" 2>"$work/err" &&
check "what was copied" 1 \
  "$(grep -c "^Copied 2 licences, 0 orders, 0 revocations, 0 revocation lists" "$work/err")" &&
check "the listing" "$("$tool" ledger --ledger "$work/v1.sqlite3" --json)" \
  "$("$tool" ledger --ledger "$work/v2.sqlite3" --json)" &&
check "the renewal's kind" 1 "$("$tool" ledger --ledger "$work/v2.sqlite3" --csv | grep -c "renewal")" &&
check "FROM still of version 1" 1 "$(sqlite3 "$work/v1.sqlite3" "PRAGMA user_version")"
EOF

test_done
