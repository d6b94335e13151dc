#!/bin/sh
# The licence service's API with the real program on 127.0.0.1 and a port
# the system picks: the signing key it loads (and the ones it refuses),
# customers activating on their order's key (a seat each, the same
# computer again, the refusals, the limit on failures), and many
# activations at once on one order: exactly its seats land, on SQLite with
# one service and, with "postgresql", with two services on one PostgreSQL
# ledger of a cluster of the test's own. Every server a test starts is
# stopped when the script ends.
# Usage: api_e2e.sh PATH-TO-systemid-licence [sqlite|postgresql]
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

# serve NAME ARGS...: starts the service on 127.0.0.1:0, logging to
# $work/NAME.log; sets $pid and $url once the log names the address (10 s
# at most).
serve() { start_service "$@"; }
# post PATH JSON [CURL ARGS...]: the status of a POST of JSON to the main
# service; the body in $work/body.
post() {
  _path=$1
  _json=$2
  shift 2
  curl -s -m 30 -o "$work/body" -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary "$_json" "$@" "$main$_path"
}
# field NAME: the field NAME of the JSON in $work/body.
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/body" "$1"; }
# activate KEY ID...: the JSON of an activation of the computer of the Ids.
activate() {
  _key=$1
  shift
  python3 -c 'import json,sys; print(json.dumps({"order": sys.argv[1], "system_ids": sys.argv[2:]}))' "$_key" "$@"
}

# expire_order KEY: the order's Expires set in the past, in the ledger
# itself (order add refuses a date past).
expire_order() {
  if [ "$engine" = postgresql ]; then
    psql -q "$ledger" -c "UPDATE orders SET expires = '2020-01-01' WHERE key = '$1'" >/dev/null
  else
    python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("UPDATE orders SET expires = ? WHERE key = ?", ("2020-01-01", sys.argv[2])); c.commit()' "$ledger" "$1"
  fi
}

request_b='-----BEGIN SYSTEMID REQUEST-----
Computer: WS01
Adapter: 1 3C:52:82:AA:BB:01 3C52-82AA-BB01-5753-3031 eth0 wired
Name-Only: 5753-3031
Date: 2027-01-03
-----END SYSTEMID REQUEST-----'

test_expect_success 'setup: an encrypted key pair, its passphrase file, a plain key, two orders' '
  printf "a passphrase of the test\n" >"$work/passphrase" &&
  chmod 600 "$work/passphrase" &&
  "$tool" keygen --passphrase-file "$work/passphrase" "$work/private.pem" "$work/public.pem" \
    >/dev/null 2>&1 &&
  "$tool" keygen "$work/plain.pem" "$work/plain-public.pem" </dev/null >/dev/null 2>&1 &&
  order=$("$tool" order add --product "API Product" --licensee "Example GmbH" --seats 2 \
    --ledger "$ledger") &&
  expired=$("$tool" order add --product "API Product" --licensee "Old GmbH" --seats 2 \
    --expires 2099-01-01 --ledger "$ledger") &&
  expire_order "$expired" &&
  test -n "$order" && test -n "$expired"
'

test_expect_success 'the key: one others may read is refused; an encrypted one without a passphrase is refused naming --passphrase-file' '
  cp "$work/private.pem" "$work/shared.pem" && chmod 644 "$work/shared.pem" &&
  { "$tool" serve --listen 127.0.0.1:0 --ledger "$ledger" --key "$work/shared.pem" \
    --passphrase-file "$work/passphrase" 2>"$work/err" && code=0 || code=$?; } &&
  check "shared key: refused" 65 "$code" &&
  check "it says why" 1 "$(grep -c "may be read by others than its owner (mode 0644)" "$work/err")" &&
  { "$tool" serve --listen 127.0.0.1:0 --ledger "$ledger" --key "$work/private.pem" \
    </dev/null 2>"$work/err" && code=0 || code=$?; } &&
  check "no passphrase: refused" 65 "$code" &&
  check "it names --passphrase-file" 1 "$(grep -c "is encrypted and no passphrase is given: give its file with --passphrase-file" "$work/err")" &&
  printf "not the passphrase\n" >"$work/wrong" && chmod 600 "$work/wrong" &&
  { "$tool" serve --listen 127.0.0.1:0 --ledger "$ledger" --key "$work/private.pem" \
    --passphrase-file "$work/wrong" 2>"$work/err" && code=0 || code=$?; } &&
  check "a wrong passphrase: refused" 65 "$code" &&
  check "the passphrase never in what it says" 0 "$(grep -c -e "passphrase of the test" -e "not the passphrase" "$work/err")"
'

test_expect_success 'the key: the systemd credential gives the passphrase; an unencrypted key starts with a warning' '
  mkdir "$work/credentials" && cp "$work/passphrase" "$work/credentials/passphrase" &&
  CREDENTIALS_DIRECTORY=$work/credentials serve credential --ledger "$ledger" --key "$work/private.pem" &&
  kill "$pid" && wait "$pid" &&
  check "no warning for an encrypted key" 0 "$(grep -c "not encrypted" "$work/credential.log")" &&
  serve plain --ledger "$ledger" --key "$work/plain.pem" &&
  kill "$pid" && wait "$pid" &&
  check "the warning" 1 "$(grep -c "Warning: the private key .* is not encrypted" "$work/plain.log")"
'

test_expect_success 'setup: the service, with the key and a low limit of failed activations' '
  serve main --ledger "$ledger" --key "$work/private.pem" --passphrase-file "$work/passphrase" \
    --activation-failures 20/3600 &&
  main=$url
'

test_expect_success 'an activation takes a seat: 201 with the licence, which verifies for the computer' '
  check "status" 201 "$(post /v1/activations "$(activate "$order" 02FC-0000-0101-564D-)")" &&
  field licence >"$work/first.lic" &&
  check "seats" "2 1" "$(field seats) $(field seats_used)" &&
  check "its number" "$(sed -n "s/^Licence: //p" "$work/first.lic")" "$(field number)" &&
  field number >"$work/first.number" &&
  { "$tool" verify --key "$work/public.pem" --product "API Product" --any-source \
      "$work/first.lic" >"$work/verified" && code=0 || code=$?; } &&
  check "it verifies, for another computer than this" "1 NOT_THIS_COMPUTER:" \
    "$code $(head -n 1 "$work/verified" | cut -d" " -f1)" &&
  "$tool" ledger --licence "$(cat "$work/first.number")" --json --ledger "$ledger" >"$work/record" &&
  check "its issuer" activation "$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[0][\"issuer\"])" "$work/record")"
'

test_expect_success 'the same computer again: 200 and the same licence, no seat taken' '
  check "status" 200 "$(post /v1/activations "$(activate "$order" 02FC-0000-0101-564D-)")" &&
  check "the same licence" "$(cat "$work/first.lic")" "$(field licence)" &&
  check "seats used" 1 "$(field seats_used)"
'

test_expect_success 'a request, quoted as in a reply: 201 for its adapters' '
  json=$(python3 -c "import json,sys; print(json.dumps({\"order\": sys.argv[1], \"request\": sys.argv[2]}))" \
    "$order" "$(printf "%s\n" "$request_b" | sed "s/^/> /")") &&
  check "status" 201 "$(post /v1/activations "$json")" &&
  check "its Id" "System-Id: 3C52-82AA-BB01-5753-3031" "$(field licence | grep "^System-Id:")" &&
  check "seats" "2 2" "$(field seats) $(field seats_used)"
'

test_expect_success 'no seat left: 409 naming the order'"'"'s licences' '
  check "status" 409 "$(post /v1/activations "$(activate "$order" 02FC-0000-0102-564D-)")" &&
  check "code" no_seat "$(field error)" &&
  check "names the first licence" 1 "$(field message | grep -c -F "$(cat "$work/first.number")")"
'

test_expect_success 'requests refused: 422 for edited Ids, a name alone, an expired order' '
  edited=$(printf "%s\n" "$request_b" | sed "s/3C52-82AA-BB01-5753-3031/3C52-82AA-BB09-5753-3031/") &&
  json=$(python3 -c "import json,sys; print(json.dumps({\"order\": sys.argv[1], \"request\": sys.argv[2]}))" "$order" "$edited") &&
  check "edited" 422 "$(post /v1/activations "$json")" &&
  check "says it was changed" 1 "$(field message | grep -c "the request was changed after systemid wrote it")" &&
  check "name alone" 422 "$(post /v1/activations "$(activate "$order" 5753-3031)")" &&
  check "name alone: code" name_only "$(field error)" &&
  check "expired order" 422 "$(post /v1/activations "$(activate "$expired" 02FC-0000-0103-564D-)")" &&
  check "expired: says the Expires date" 1 "$(field message | grep -c "Expires")"
'

test_expect_success 'bad bodies: 400 for each, saying what is wrong' - <<\EOF
for body in 'not json' '[1]' '{"order": 5, "system_ids": ["02FC-0000-0104-564D-"]}' \
  "{\"order\": \"$order\"}" \
  "{\"order\": \"$order\", \"system_ids\": [\"02FC-0000-0104-564D-\"], \"request\": \"x\"}" \
  "{\"order\": \"$order\", \"system_ids\": []}" \
  "{\"order\": \"$order\", \"system_ids\": [7]}" \
  "{\"order\": \"$order\", \"system_ids\": [\"02FC-0000-0104-564D-\"], \"seats\": 9}"; do
  check "$body" 400 "$(post /v1/activations "$body")" || return 1
  check "$body: a message" yes "$(field message >/dev/null && echo yes)" || return 1
done
EOF

test_expect_success 'unknown orders: 404, a typo saying its check symbol does not match' '
  other=$("$tool" order add --product P --licensee L --seats 1 --ledger "$work/other.sqlite3") &&
  check "unknown" 404 "$(post /v1/activations "$(activate "$other" 02FC-0000-0105-564D-)")" &&
  typo=$(printf %s "$order" | sed "s/^A/B/;t;s/^./A/") &&
  check "typo" 404 "$(post /v1/activations "$(activate "$typo" 02FC-0000-0105-564D-)")" &&
  check "typo: the check symbol" 1 "$(field message | grep -c "check symbol")"
'

test_expect_success 'too many failures from one address: 429 with Retry-After, even for a right key' '
  i=0 && while [ "$(post /v1/activations "not json")" = 400 ] && [ $i -lt 40 ]; do i=$((i + 1)); done &&
  check "429 once the failures are counted" 429 "$(post /v1/activations "$(activate "$order" 02FC-0000-0101-564D-)" -D "$work/headers")" &&
  check "code" too_many_failures "$(field error)" &&
  retry=$(sed -n "s/^Retry-After: \([0-9]*\).*/\1/p" "$work/headers") &&
  check "Retry-After: seconds within the window" yes "$([ "$retry" -ge 3000 ] && [ "$retry" -le 3600 ] && echo yes)"
'

test_expect_success 'the log holds no order key, licence or request' '
  check "one line for each activation" yes "$([ "$(grep -c "POST /v1/activations" "$work/main.log")" -ge 20 ] && echo yes)" &&
  check "no order key" 0 "$(grep -c -F -e "$order" -e "$expired" "$work/main.log")" &&
  check "no licence" 0 "$(grep -c -e "Signature" -e "System-Id" -e "02FC-0000-0101" "$work/main.log")" &&
  check "no request" 0 "$(grep -c -e "SYSTEMID REQUEST" -e "3C52-82AA" "$work/main.log")"
'

test_expect_success 'without --key: 503 no_key' '
  serve nokey --ledger "$ledger" &&
  code=$(curl -s -m 10 -o "$work/body" -w "%{http_code}" -H "Content-Type: application/json" \
    --data-binary "$(activate "$order" 02FC-0000-0106-564D-)" "$url/v1/activations") &&
  check "status" 503 "$code" &&
  check "code" no_key "$(field error)"
'

runs=100
test_expect_success "$runs activations at once on an order of 10 seats: 10 land (201), 90 are refused (409)" '
  race=$("$tool" order add --product "Race Product" --licensee "Race GmbH" --seats 10 --ledger "$ledger") &&
  serve race1 --ledger "$ledger" --key "$work/private.pem" --passphrase-file "$work/passphrase" \
    --activation-failures 1000/600 &&
  urls=$url &&
  if [ "$engine" = postgresql ]; then
    serve race2 --ledger "$ledger" --key "$work/private.pem" --passphrase-file "$work/passphrase" \
      --activation-failures 1000/600 &&
    urls="$urls $url"
  fi &&
  python3 "$here/api_race.py" "$race" $runs $urls >"$work/race" &&
  check "201s" 10 "$(grep -c "^201$" "$work/race")" &&
  check "409s" 90 "$(grep -c "^409$" "$work/race")" &&
  "$tool" order show "$race" --json --ledger "$ledger" >"$work/race.json" &&
  check "the ledger holds 10" 10 "$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))[\"licences\"]))" "$work/race.json")"
'

test_done
