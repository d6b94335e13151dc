#!/bin/sh
# The licence service as a vendor and its customers meet it, end to end on
# 127.0.0.1 with a file ledger: an admin makes an order of 3 seats; three
# made-up computers send what systemid --request prints and get licences
# that are VALID on them; the first computer again gets the same licence,
# a fourth none; calls without a token, an over-long body and bad JSON are
# refused; the revocation list verifies; the customers' page has its form.
# Usage: service_journey_e2e.sh PATH-TO-systemid PATH-TO-systemid-licence
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/service.sh"
. "$here/lib.sh"
systemid=$1
tool=$2
service_work
test_require NAMESPACES
test_require curl,python3
product="Journey Product"

# Four computers, each with one wired adapter of its own.
for n in 1 2 3 4; do
  adapter "$work/net$n" lo 1 00:00:00:00:00:00 no
  adapter "$work/net$n" eth0 2 "02:fc:00:00:00:0$n" yes
done

# post PATH JSON [TOKEN-HEADER-FILE]: the status of a POST to the service;
# the body in $work/body.
post() {
  set -- -s -m 30 -o "$work/body" -w '%{http_code}' -H 'Content-Type: application/json' \
    --data-binary "$2" ${3:+-H "@$3"} "$url$1"
  curl "$@"
}
# field NAME: the field NAME of the JSON in $work/body.
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/body" "$1"; }
# activation KEY REQUEST-FILE: an activation's body, the request as sent.
activation() {
  python3 -c 'import json,sys; print(json.dumps({"order": sys.argv[1], "request": open(sys.argv[2]).read()}))' "$1" "$2"
}

test_expect_success 'setup: a key, an admin token, and the service on a port of its own' - <<\EOF
printf "a passphrase of the journey\n" >"$work/passphrase" && chmod 600 "$work/passphrase" &&
"$tool" keygen --passphrase-file "$work/passphrase" "$work/private.pem" "$work/public.pem" \
  >/dev/null 2>&1 &&
"$tool" token new alice admin >"$work/admin.token" 2>"$work/tokens" &&
chmod 600 "$work/tokens" &&
printf 'Authorization: Bearer %s\n' "$(cat "$work/admin.token")" >"$work/admin.header" &&
{ "$tool" serve --listen 127.0.0.1:0 --ledger "$work/ledger.sqlite3" --tokens "$work/tokens" \
    --key "$work/private.pem" --passphrase-file "$work/passphrase" 2>"$work/serve.log" & } &&
echo $! >>"$work/pids" &&
tries=0 && url="" &&
while [ -z "$url" ] && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
  url=$(sed -n 's/^[^ ]* listening on \(http:\/\/.*\)$/\1/p' "$work/serve.log" | head -n 1)
done &&
check "the service listens" yes "$([ -n "$url" ] && echo yes)"
EOF

test_expect_success 'an admin makes an order of 3 seats' '
  status=$(post /v1/orders "{\"product\": \"$product\", \"licensee\": \"Journey GmbH\", \"seats\": 3}" \
    "$work/admin.header") &&
  check "status" 201 "$status" &&
  order=$(field order) &&
  check "an order key" yes "$([ ${#order} -ge 20 ] && echo yes)"
'

test_expect_success 'three computers activate: each licence is VALID on its computer' - <<\EOF
for n in 1 2 3; do
  machine "host$n" "$work/net$n" "$systemid" --request >"$work/request$n" || return 1
  status=$(post /v1/activations "$(activation "$order" "$work/request$n")") &&
  check "computer $n: status" 201 "$status" &&
  field licence >"$work/licence$n" &&
  out=$(machine "host$n" "$work/net$n" "$tool" verify --key "$work/public.pem" \
    --product "$product" --any-source "$work/licence$n") &&
  check "computer $n: VALID there" "VALID: The licence is valid on this computer." \
    "$(echo "$out" | head -n 1)" || return 1
done
EOF

test_expect_success 'the first computer again: 200 and the same licence; a fourth: 409' '
  status=$(post /v1/activations "$(activation "$order" "$work/request1")") &&
  check "again: status" 200 "$status" &&
  field licence >"$work/again" &&
  check "the same licence" same "$(cmp -s "$work/licence1" "$work/again" && echo same)" &&
  machine host4 "$work/net4" "$systemid" --request >"$work/request4" &&
  status=$(post /v1/activations "$(activation "$order" "$work/request4")") &&
  check "a fourth: status" 409 "$status" &&
  check "a fourth: no seat" no_seat "$(field error)"
'

test_expect_success 'refused: no token (401), a 70 KiB body (413), bad JSON (400)' '
  check "no token" 401 "$(post /v1/orders "{\"product\": \"P\", \"licensee\": \"L\", \"seats\": 1}")" &&
  python3 -c "print(\"{\\\"order\\\": \\\"\" + \"x\" * (70 * 1024) + \"\\\"}\")" >"$work/large.json" &&
  check "70 KiB" 413 "$(curl -s -m 30 -o /dev/null -w "%{http_code}" -H "Content-Type: application/json" \
    --data-binary "@$work/large.json" "$url/v1/activations")" &&
  check "bad JSON" 400 "$(post /v1/activations "{\"order\": ")"
'

test_expect_success 'the revocation list the service gives verifies with the vendor key' '
  check "status" 200 "$(curl -s -m 30 -o "$work/revocations.txt" -w "%{http_code}" "$url/v1/revocations")" &&
  out=$(machine host2 "$work/net2" "$tool" verify --key "$work/public.pem" --product "$product" \
    --any-source --revocations "$work/revocations.txt" "$work/licence2") &&
  check "a licence it does not name: VALID" "VALID: The licence is valid on this computer." \
    "$(echo "$out" | head -n 1)"
'

test_expect_success 'the customers page has its form' '
  curl -s -m 30 "$url/" >"$work/page.html" &&
  check "a form that posts to the page" 1 "$(grep -c "<form[^>]*method=\"post\"" "$work/page.html")" &&
  check "its button" 1 "$(grep -c "Get licence" "$work/page.html")"
'

test_done
