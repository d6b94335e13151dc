#!/bin/sh
# The licence service when things break, with the real program: killed with
# SIGKILL at a random moment while many activations of one order run (three
# rounds, each restarted and finished), the ledger holds no half-recorded
# licence, never more licences than seats, every licence a client was
# given, each verifying; and with its ledger unreachable (the SQLite file
# replaced by a folder, or, with "postgresql", the cluster stopped),
# activations and /healthz answer 503 and nothing is issued, and once the
# ledger is back the same service activates again. Every server a test
# starts is stopped when the script ends.
# Usage: service_faults_e2e.sh PATH-TO-systemid-licence [sqlite|postgresql]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/service.sh"
. "$here/postgres.sh"
tool=$1
engine=${2-sqlite}
service_work
test_require curl,python3
service_ledger "$engine"

# serve NAME ARGS...: starts the service on 127.0.0.1:0 with the test's key,
# logging to $work/NAME.log; sets $pid and $url once the log names the
# address (10 s at most).
serve() {
  _name=$1
  shift
  start_service "$_name" \
    --ledger "$ledger" --key "$work/private.pem" --passphrase-file "$work/passphrase" \
    --activation-failures 1000/600 "$@"
}
# activate ORDER INDEX: the status of an activation of computer INDEX (as
# api_race.py names them) on $url; the body in $work/body.
activate() {
  curl -s -m 30 -o "$work/body" -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary "{\"order\": \"$1\", \"system_ids\": [\"02FC-0000-$(printf %04X "$2")-564D-\"]}" \
    "$url/v1/activations"
}
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/body" "$1"; }
# order_licences ORDER: how many licences the ledger records for the order.
order_licences() {
  "$tool" order show "$1" --json --ledger "$ledger" >"$work/order.json" &&
  python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["licences"]))' "$work/order.json"
}

test_expect_success 'setup: an encrypted key pair and its passphrase file' '
  printf "a passphrase of the test\n" >"$work/passphrase" &&
  chmod 600 "$work/passphrase" &&
  "$tool" keygen --passphrase-file "$work/passphrase" "$work/private.pem" "$work/public.pem" \
    >/dev/null 2>&1
'

seats=10
runs=30
test_expect_success "killed (SIGKILL) at random moments, 3 rounds of $runs activations on $seats seats, then finished: the ledger is whole" '
  order=$("$tool" order add --product "Fault Product" --licensee "Fault GmbH" --seats $seats \
    --ledger "$ledger") &&
  : >"$work/answers" &&
  for round in 1 2 3; do
    serve "round$round" &&
    delay=$(python3 -c "import random; print(round(random.uniform(0.01, 0.4), 3))") &&
    echo "round $round: SIGKILL after $delay s" &&
    { python3 "$here/api_race.py" --numbers "$order" $runs "$url" >"$work/race$round" & race=$!; } &&
    sleep "$delay" && kill -9 "$pid" && wait "$race" &&
    { wait "$pid" || :; } &&
    cat "$work/race$round" >>"$work/answers" || return 1
  done &&
  serve finish &&
  python3 "$here/api_race.py" --numbers "$order" $runs "$url" >"$work/race-finish" &&
  cat "$work/race-finish" >>"$work/answers" &&
  check_empty "the last round: every computer answered (201, 200 or 409)" \
    "$(grep -v -E "^(201 |200 |409$)" "$work/race-finish")" &&
  check "the last round: the seats are taken" $seats "$(grep -c -E "^20[01] " "$work/race-finish")" &&
  check "the order holds its seats, no more" $seats "$(order_licences "$order")" &&
  "$tool" ledger --json --ledger "$ledger" >"$work/ledger.json" &&
  python3 "$here/service_faults_check.py" "$work/ledger.json" "$order" "$work/answers" \
    "$work/licences" >"$work/problems" &&
  check_empty "no half-recorded licence, every licence given in the ledger" "$(cat "$work/problems")" &&
  for file in "$work"/licences/*; do
    { "$tool" verify --key "$work/public.pem" --product "Fault Product" --any-source "$file" \
        >"$work/verified" && code=0 || code=$?; } &&
    verdict="$code $(head -n 1 "$work/verified" | cut -d" " -f1)" &&
    check "$(basename "$file"): its signature verifies" yes \
      "$(case $verdict in "0 VALID:" | "1 NOT_THIS_COMPUTER:") echo yes ;; *) echo "$verdict" ;; esac)" ||
      return 1
  done
'

# ledger_away / ledger_back: the ledger made unreachable (the SQLite file
# replaced by a folder; the PostgreSQL cluster stopped) and given back.
ledger_away() {
  if [ "$engine" = postgresql ]; then
    postgres_as "$postgres_bin/pg_ctl" -D "$postgres_dir/data" -m fast -w stop >/dev/null
  else
    mv "$ledger" "$work/ledger.away" && mkdir "$ledger"
  fi
}
ledger_back() {
  if [ "$engine" = postgresql ]; then
    postgres_as "$postgres_bin/pg_ctl" -D "$postgres_dir/data" -l "$postgres_dir/server.log" -w \
      -t 60 -o "-c listen_addresses= -c unix_socket_directories=$postgres_dir/socket -c fsync=off" \
      start >/dev/null
  else
    rmdir "$ledger" && mv "$work/ledger.away" "$ledger"
  fi
}
health() { curl -s -m 30 -o "$work/body" -w '%{http_code}' "$url/healthz"; }

test_expect_success 'the ledger unreachable: 503 ledger_unavailable, nothing issued; back: the same service activates again, and after a restart' '
  order=$("$tool" order add --product "Fault Product" --licensee "Away GmbH" --seats 3 \
    --ledger "$ledger") &&
  serve away &&
  check "before: activated" 201 "$(activate "$order" 101)" &&
  ledger_away &&
  test_when_finished "ledger_back 2>/dev/null; :" &&
  check "away: an activation" 503 "$(activate "$order" 102)" &&
  check "away: its code" ledger_unavailable "$(field error)" &&
  check "away: it says so" yes "$(field message >/dev/null && echo yes)" &&
  check "away: the same computer again" 503 "$(activate "$order" 101)" &&
  check "away: healthz" 503 "$(health)" &&
  check "away: the service still runs" yes "$(kill -0 "$pid" && echo yes)" &&
  ledger_back &&
  check "back: healthz" 200 "$(health)" &&
  check "back: nothing was issued while away" 1 "$(order_licences "$order")" &&
  check "back: an activation" 201 "$(activate "$order" 102)" &&
  check "back: the first computer, its licence" 200 "$(activate "$order" 101)" &&
  kill -9 "$pid" &&
  serve again &&
  check "restarted: where it was (2 of 3 seats)" "2" "$(activate "$order" 101 >/dev/null && field seats_used)" &&
  check "restarted: the last seat" 201 "$(activate "$order" 103)" &&
  check "restarted: no seat left" 409 "$(activate "$order" 104)" &&
  check "the ledger holds 3" 3 "$(order_licences "$order")"
'

test_done
