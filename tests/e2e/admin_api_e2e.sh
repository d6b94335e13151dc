#!/bin/sh
# The licence service's token routes with the real program on 127.0.0.1
# and a port the system picks: orders made and shown, the ledger asked,
# a seat transferred, a licence revoked and the revocation list fetched,
# each as the command line does it, with the rights of each role; on
# SQLite, and with "postgresql" on a PostgreSQL ledger of a cluster of the
# test's own. Every server a test starts is stopped when the script ends.
# Usage: admin_api_e2e.sh PATH-TO-systemid-licence [sqlite|postgresql]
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
# $work/NAME.log; sets $pid and $url once the log names the address.
serve() {
  _name=$1
  shift
  start_service "$_name" \
    --ledger "$ledger" --tokens "$work/tokens" "$@"
}
# call WHO METHOD PATH [JSON]: the status of a request to $base as WHO
# (admin, sales, bad: an unknown token, none); the body in $work/body, the
# headers in $work/headers.
base=""
call() {
  _who=$1 _method=$2 _path=$3
  shift 3
  set -- -s -m 30 -o "$work/body" -D "$work/headers" -w '%{http_code}' -X "$_method"
  [ "$_who" = none ] || set -- "$@" -H "@$work/$_who.header"
  if [ -n "${json-}" ]; then
    set -- "$@" -H 'Content-Type: application/json' --data-binary "$json"
  fi
  curl "$@" "$base$_path"
}
# field NAME: the field NAME of the JSON in $work/body.
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/body" "$1"; }
# same_json A B: "same" when the files hold the same JSON.
same_json() { python3 -c 'import json,sys; print("same" if json.load(open(sys.argv[1])) == json.load(open(sys.argv[2])) else "differ")' "$1" "$2"; }
# ids ID...: {"system_ids": [ID...]}; activation KEY ID: an activation's body.
ids() { python3 -c 'import json,sys; print(json.dumps({"system_ids": sys.argv[1:]}))' "$@"; }
activation() { python3 -c 'import json,sys; print(json.dumps({"order": sys.argv[1], "system_ids": sys.argv[2:]}))' "$@"; }

test_expect_success 'setup: a key pair, an admin and a sales token, the service' '
  printf "a passphrase of the test\n" >"$work/passphrase" && chmod 600 "$work/passphrase" &&
  "$tool" keygen --passphrase-file "$work/passphrase" "$work/private.pem" "$work/public.pem" \
    >/dev/null 2>&1 &&
  "$tool" token new alice admin >"$work/admin.token" 2>>"$work/tokens" &&
  "$tool" token new desk-1 sales >"$work/sales.token" 2>>"$work/tokens" &&
  chmod 600 "$work/tokens" &&
  for who in admin sales; do
    printf "Authorization: Bearer %s\n" "$(cat "$work/$who.token")" >"$work/$who.header" || return 1
  done &&
  printf "Authorization: Bearer not-a-token-of-the-service\n" >"$work/bad.header" &&
  serve main --key "$work/private.pem" --passphrase-file "$work/passphrase" &&
  base=$url
'

test_expect_success 'POST /v1/orders: 201 with the key; GET /v1/orders/KEY is order show --json' '
  json="{\"product\": \"API Product\", \"licensee\": \"Example GmbH\", \"seats\": 2, \"features\": [\"pro\"], \"transfers_per_year\": 2, \"expires\": \"+1y\"}" &&
  check "status" 201 "$(call sales POST /v1/orders)" &&
  order=$(field order) &&
  json="" &&
  check "show" 200 "$(call sales GET "/v1/orders/$order")" &&
  "$tool" order show "$order" --json --ledger "$ledger" >"$work/shown" &&
  check "the same JSON" same "$(same_json "$work/body" "$work/shown")" &&
  check "the token is its issuer" "desk-1 2 pro" \
    "$(python3 -c "import json,sys; o=json.load(open(sys.argv[1])); print(o[\"issuer\"], o[\"seats\"], *o[\"features\"])" "$work/shown")"
'

test_expect_success 'POST /v1/orders: 400 for a bad body or a term order add refuses' - <<\EOF
while IFS='|' read -r json says; do
  check "$json" 400 "$(call sales POST /v1/orders)" || return 1
  check "$json: says" 1 "$(field message | grep -c -F -e "$says")" || return 1
done <<EOT
not json|not JSON
{"product": "P", "licensee": "L"}|are needed
{"product": "P", "licensee": "L", "seats": "2"}|"seats" must be a whole number
{"product": "P", "licensee": "L", "seats": 0}|is not a number from 1
{"product": "P", "licensee": "L", "seats": 1, "features": ["a b"]}|is one word
{"product": "P", "licensee": "L", "seats": 1, "features": "pro"}|a list of strings
{"product": "P", "licensee": "L", "seats": 1, "expires": "2020-01-01"}|2020-01-01
{"product": "P", "licensee": "L", "seats": 1, "colour": "red"}|"colour"
EOT
EOF

test_expect_success 'tokens: 401 without or with an unknown one, 403 for sales on revoke, none for the list' '
  json="" &&
  check "none" 401 "$(call none GET "/v1/orders/$order")" &&
  check "the challenge" 1 "$(grep -c "^WWW-Authenticate: Bearer" "$work/headers")" &&
  check "unknown" 401 "$(call bad GET /v1/licences)" &&
  json="{\"reason\": \"refunded\"}" &&
  check "sales may not revoke" 403 "$(call sales POST /v1/licences/L-000001/revoke)" &&
  check "code" forbidden "$(field error)" &&
  check "no token, no revoke" 401 "$(call none POST /v1/licences/L-000001/revoke)" &&
  json="" &&
  check "the list needs none" 200 "$(call none GET /v1/revocations)"
'

test_expect_success 'GET /v1/orders/KEY: 404 for a key of no order, or no key' '
  json="" &&
  other=$("$tool" order add --product P --licensee L --seats 1 --ledger "$work/other.sqlite3") &&
  check "no order" 404 "$(call sales GET "/v1/orders/$other")" &&
  check "no key" 404 "$(call sales GET /v1/orders/nonsense)"
'

test_expect_success 'setup: machines A and B hold the two seats' '
  json=$(activation "$order" 02FC-0000-0A01-564D-) &&
  check "A" 201 "$(call none POST /v1/activations)" && a=$(field number) &&
  json=$(activation "$order" 02FC-0000-0B01-564D-) &&
  check "B" 201 "$(call none POST /v1/activations)" && b=$(field number) &&
  field licence >"$work/b.lic"
'

test_expect_success 'GET /v1/licences: ledger --json, asked by licensee (percent-decoded) and Id; 400 for another parameter' '
  json="" &&
  check "licensee" 200 "$(call sales GET "/v1/licences?licensee=example%20gmbh")" &&
  "$tool" ledger --json --licensee "example gmbh" --ledger "$ledger" >"$work/listed" &&
  check "the same JSON" same "$(same_json "$work/body" "$work/listed")" &&
  check "both licences" 2 "$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))))" "$work/body")" &&
  check "id" 200 "$(call admin GET "/v1/licences?id=02FC-0000-0B01-564D-")" &&
  check "B alone" "$b" "$(python3 -c "import json,sys; print(*[r[\"number\"] for r in json.load(open(sys.argv[1]))])" "$work/body")" &&
  check "another parameter" 400 "$(call sales GET "/v1/licences?number=$a")" &&
  check "code" bad_query "$(field error)" &&
  check "an id that is none" 400 "$(call sales GET "/v1/licences?id=xyz")"
'

test_expect_success 'transfer: 201 moves A'"'"'s seat to C, which holds it; A is superseded' '
  json=$(ids 02FC-0000-0C01-564D-) &&
  check "status" 201 "$(call sales POST "/v1/licences/$a/transfer")" &&
  c=$(field number) && field licence >"$work/c.lic" &&
  check "seats" "2 2" "$(field seats) $(field seats_used)" &&
  check "for C" "System-Id: 02FC-0000-0C01-564D-" "$(grep "^System-Id:" "$work/c.lic")" &&
  json=$(activation "$order" 02FC-0000-0C01-564D-) &&
  check "C activates: its licence again" "200 $c" "$(call none POST /v1/activations) $(field number)" &&
  json=$(activation "$order" 02FC-0000-0A01-564D-) &&
  check "A has no seat left" 409 "$(call none POST /v1/activations)" &&
  json=$(ids 02FC-0000-0D01-564D-) &&
  check "A again: superseded" 409 "$(call sales POST "/v1/licences/$a/transfer")" &&
  check "unknown" 404 "$(call sales POST /v1/licences/L-999999/transfer)" &&
  json="{\"system_ids\": []}" &&
  check "no Ids" 400 "$(call sales POST "/v1/licences/$b/transfer")"
'

test_expect_success 'revoke: 200 frees B'"'"'s seat, D activates; 409 twice, 404 unknown, 400 without a reason' '
  json="{\"reason\": \"refunded by the desk\"}" &&
  check "status" 200 "$(call admin POST "/v1/licences/$b/revoke")" &&
  check "its number" "$b" "$(field number)" &&
  check "when" yes "$(field revoked_at | grep -q "^20[0-9-]*T[0-9:]*Z$" && echo yes)" &&
  check "again" 409 "$(call admin POST "/v1/licences/$b/revoke")" &&
  check "superseded" 409 "$(call admin POST "/v1/licences/$a/revoke")" &&
  check "unknown" 404 "$(call admin POST /v1/licences/L-999999/revoke)" &&
  json="{}" &&
  check "no reason" 400 "$(call admin POST "/v1/licences/$c/revoke")" &&
  json=$(activation "$order" 02FC-0000-0D01-564D-) &&
  check "D takes the seat freed" 201 "$(call none POST /v1/activations)"
'

test_expect_success 'GET /v1/revocations: a new list names B and A, verifies, and REVOKED for B; the same bytes again' '
  json="" &&
  check "status" 200 "$(call none GET /v1/revocations)" &&
  check "type" 1 "$(grep -c -i "^Content-Type: text/plain; charset=utf-8" "$work/headers")" &&
  cp "$work/body" "$work/list" &&
  check "names B" 1 "$(grep -c -x "Revoked: $b" "$work/list")" &&
  check "names A, superseded" 1 "$(grep -c -x "Revoked: $a; superseded by $c" "$work/list")" &&
  { "$tool" verify --revocations "$work/list" --key "$work/public.pem" --product "API Product" \
      --any-source "$work/b.lic" >/dev/null 2>&1 && code=0 || code=$?; } &&
  check "B is revoked" 15 "$code" &&
  check "again" 200 "$(call none GET /v1/revocations)" &&
  check "the same bytes" "$(cksum <"$work/list")" "$(cksum <"$work/body")"
'

test_expect_success 'the ledger: the token names its issuer of the transfer and the revocation' '
  "$tool" ledger --json --ledger "$ledger" >"$work/all" &&
  check "issuers" "desk-1 alice" "$(python3 -c "
import json,sys
r = {x[\"number\"]: x for x in json.load(open(sys.argv[1]))}
print(r[sys.argv[2]][\"issuer\"], r[sys.argv[3]][\"revoked\"][\"issuer\"])" "$work/all" "$c" "$b")"
'

test_expect_success 'without --key: the last list while nothing changed, 503 no_key once one did' '
  json="" &&
  serve nokey &&
  base=$url &&
  check "unchanged" 200 "$(call none GET /v1/revocations)" &&
  check "the same bytes" "$(cksum <"$work/list")" "$(cksum <"$work/body")" &&
  json="{\"reason\": \"issued in error\"}" &&
  check "revoke C" 200 "$(call admin POST "/v1/licences/$c/revoke")" &&
  json="" &&
  check "a new list needs the key" 503 "$(call none GET /v1/revocations)" &&
  check "code" no_key "$(field error)"
'

test_expect_success 'the log holds no token, order key, licence, request body or query string' '
  cat "$work/main.log" "$work/nokey.log" >"$work/logs" &&
  check "the routes are logged" yes "$(grep -q "GET /v1/orders/[^ ]*\.\.\. 200 .* desk-1$" "$work/logs" && grep -q "POST /v1/licences/$b/revoke 200 .* alice$" "$work/logs" && echo yes)" &&
  check "no token" 0 "$(grep -c -F -e "$(cat "$work/admin.token")" -e "$(cat "$work/sales.token")" -e not-a-token "$work/logs")" &&
  check "no order key" 0 "$(grep -c -F -e "$order" "$work/logs")" &&
  check "no licence" 0 "$(grep -c -e "Signature" -e "System-Id" -e "02FC-0000-0" "$work/logs")" &&
  check "no body" 0 "$(grep -c -e "refunded" -e "API Product" -e "Example" -e "example" "$work/logs")"
'

test_done
