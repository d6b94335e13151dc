#!/bin/sh
# Orders with the real program, many processes at once on one ledger: the
# seats of an order are counted inside the transaction that issues, so 20
# issues at once for 20 computers on an order of 5 seats give exactly 5
# licences and refuse 15, none for a ledger that was busy; and of two
# renewals of one licence at once, one lands and the other is refused. With
# "postgresql" the ledger is a PostgreSQL database of a cluster of the
# test's own, which the processes share as a team's computers do.
# Usage: orders_e2e.sh PATH-TO-systemid-licence [sqlite|postgresql]
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/postgres.sh"
tool=$1
engine=${2-sqlite}
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
ledger=$work/ledger.sqlite3
if [ "$engine" = postgresql ]; then
  test_require POSTGRES
  postgres_start "$h_tmp/postgres" || test_skip_all "a PostgreSQL cluster would not start here"
  ledger=$POSTGRES_URL
fi

test_expect_success 'setup: a key pair and an order of 5 seats' '
  mkdir "$work/out" &&
  "$tool" keygen "$work/private.pem" "$work/public.pem" >/dev/null 2>&1 &&
  key=$("$tool" order add --product "Orders Product" --licensee "Example GmbH" --seats 5 \
    --ledger "$ledger") &&
  echo "$key" >"$work/key" &&
  test -n "$key"
'

runs=20
test_expect_success "$runs issues at once for $runs computers: 5 land, 15 are refused for the seats" - <<\EOF
key=$(cat "$work/key") &&
i=1 &&
while [ $i -le $runs ]; do
  (
    id=$(printf '02FC-0000-00%02X-564D-' $i)
    "$tool" issue --order "$key" --key "$work/private.pem" --id "$id" --ledger "$ledger" \
      -o "$work/out/$i.lic" 2>"$work/out/$i.err"
    echo $? >"$work/out/$i.code"
  ) &
  i=$((i + 1))
done &&
wait &&
landed=0 && refused=0 &&
i=1 &&
while [ $i -le $runs ]; do
  code=$(cat "$work/out/$i.code")
  case $code in
    0)
      landed=$((landed + 1))
      check "run $i: its licence" yes "$([ -s "$work/out/$i.lic" ] && echo yes)" || return 1 ;;
    65)
      refused=$((refused + 1))
      check "run $i refused for the seats" yes \
        "$(grep -q "has 5 seats, all held" "$work/out/$i.err" && echo yes)" &&
      check "run $i refused: no licence" no "$([ -e "$work/out/$i.lic" ] && echo yes || echo no)" ||
        return 1 ;;
    *)
      check "run $i: exit status 0, or 65 for the seats" "0 or 65" "$code: $(cat "$work/out/$i.err")" ||
        return 1 ;;
  esac
  i=$((i + 1))
done &&
check "licences issued" 5 $landed &&
check "issues refused" 15 $refused &&
"$tool" ledger --ledger "$ledger" --csv >"$work/listed.csv" &&
check "the ledger holds 5 licences" 5 "$(($(wc -l <"$work/listed.csv") - 1))" &&
check "each with its own number" 5 "$(tail -n +2 "$work/listed.csv" | cut -d, -f1 | sort -u | wc -l)" &&
"$tool" order show "$key" --ledger "$ledger" >"$work/shown" &&
check "the order's seats" "Seats:         5 of 5 used" "$(grep '^Seats:' "$work/shown")"
EOF

test_expect_success 'two renewals of one licence at once: one lands, the other is refused' - <<\EOF
for run in a b; do
  (
    "$tool" renew L-000001 --key "$work/private.pem" --ledger "$ledger" -o "$work/out/renew-$run.lic" \
      2>"$work/out/renew-$run.err"
    echo $? >"$work/out/renew-$run.code"
  ) &
done &&
wait &&
check "exit statuses" "0 65" "$(cat "$work/out/renew-a.code" "$work/out/renew-b.code" | sort | tr '\n' ' ' | sed 's/ $//')" &&
check "the refused one names its successor" 1 \
  "$(cat "$work"/out/renew-*.err | grep -c '^L-000001 was renewed already: it is superseded by L-000006; renew L-000006 instead')" &&
check "one renewal in the ledger" 1 \
  "$("$tool" ledger --ledger "$ledger" --json | grep -c '"supersedes": "L-000001"')"
EOF
test_done
