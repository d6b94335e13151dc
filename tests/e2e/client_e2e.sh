#!/bin/sh
# systemid-licence as the licence service's client (--server URL
# --token-file FILE), against the real service on 127.0.0.1 and a port the
# system picks, its ledger read back with the local ledger commands: each
# command done on the server, and its refusals (a seat none is left of, a
# token the server does not know, a server that does not answer, a token
# file others may read). A route the service does not have yet is a
# prerequisite its tests are skipped without, naming it.
# Usage: client_e2e.sh PATH-TO-systemid-licence
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
tool=$1
work=$(mktemp -d)
test_when_finished 'test -n "${pid-}" && kill -9 "$pid" 2>/dev/null; rm -rf "$work"'
test_require curl,python3,openssl
ledger=$work/ledger.sqlite3
unset SYSTEMID_SERVER

# json FILE EXPRESSION: EXPRESSION (Python, of the JSON `j` in FILE), printed.
json() { python3 -c 'import json,sys; j=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }
# remote ARGS...: the tool on the server with the admin's token.
remote() { "$tool" --server "$url" --token-file "$work/alice.token" "$@"; }
# local_ledger: the ledger as JSON in $work/ledger.json.
local_ledger() { "$tool" ledger --ledger "$ledger" --json >"$work/ledger.json"; }
# route NAME METHOD PATH [BODY]: declares NAME when the service has the route.
route() {
  _data=""
  [ $# -gt 3 ] && _data=$4
  curl -s -m 10 -o "$work/probe" -H @"$work/alice.header" -X "$2" \
    ${_data:+-H 'Content-Type: application/json' --data-binary "$_data"} "$url$3" >/dev/null
  grep -q 'There is no such route' "$work/probe" || test_set_prereq "$1"
}
# serve: starts the service on 127.0.0.1:0 with the key and the tokens; sets
# $pid and $url once its log names the address (10 s at most).
serve() {
  "$tool" serve --listen 127.0.0.1:0 --ledger "$ledger" --tokens "$work/tokens" \
    --key "$work/private.pem" "$@" 2>"$work/serve.log" &
  pid=$!
  _tries=0
  url=""
  while [ -z "$url" ] && [ $_tries -lt 100 ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    _tries=$((_tries + 1))
    url=$(sed -n 's/^[^ ]* listening on \(https*:\/\/.*\)$/\1/p' "$work/serve.log" | head -n 1)
  done
  test -n "$url"
}

test_expect_success 'setup: a key, two tokens, the service on them, orders of one seat' '
  "$tool" keygen "$work/private.pem" "$work/public.pem" </dev/null >/dev/null 2>&1 &&
  (umask 077 &&
   "$tool" token new alice admin >"$work/alice.token" 2>>"$work/tokens" &&
   "$tool" token new stranger admin >"$work/stranger.token" 2>/dev/null &&
   printf "Authorization: Bearer %s\n" "$(cat "$work/alice.token")" >"$work/alice.header") &&
  order=$("$tool" order add --product "Client Product" --licensee "Example GmbH" --seats 1 \
    --transfers-per-year 1 --ledger "$ledger") &&
  serve &&
  route ORDERS GET "/v1/orders/$order" &&
  route ADD_ORDER POST /v1/orders "{}" &&
  route LICENCES GET /v1/licences &&
  route REVOKE POST /v1/licences/L-999999/revoke "{\"reason\": \"probe\"}" &&
  route TRANSFER POST /v1/licences/L-999999/transfer "{}" &&
  route REVOCATIONS GET /v1/revocations
'

test_expect_success 'issue --order: the licence to a new file, the number said; the same computer gets it again' '
  "$tool" --server "$url" issue --order "$order" --id 3C52-82AA-BB01-5753-3031 \
    -o "$work/a.lic" 2>"$work/err" &&
  local_ledger &&
  check "one licence recorded" 1 "$(json "$work/ledger.json" "len(j)")" &&
  number=$(json "$work/ledger.json" "j[0][\"number\"]") &&
  check "on the order" "$order" "$(json "$work/ledger.json" "j[0][\"order\"]")" &&
  check "the file is the licence recorded" "$(json "$work/ledger.json" "j[0][\"licence\"]")" \
    "$(cat "$work/a.lic")" &&
  check "the number and the seats said" 1 \
    "$(grep -c "^$number is issued on order $order: 1 of its 1 seats are used" "$work/err")" &&
  "$tool" --server "$url" issue --order "$(echo "$order" | tr A-Z a-z)" \
    --id 3C52-82AA-BB01-5753-3031 >"$work/again.lic" 2>"$work/err" &&
  check "the same licence to standard output" "$(cat "$work/a.lic")" "$(cat "$work/again.lic")" &&
  check "said to be the one it holds" 1 "$(grep -c "holds $number of the order already" "$work/err")" &&
  { "$tool" --server "$url" issue --order "$order" --id 3C52-82AA-BB01-5753-3031 \
    -o "$work/a.lic" 2>"$work/err" && code=0 || code=$?; } &&
  check "-o over a file: refused" 73 "$code" &&
  local_ledger && check "still one licence" 1 "$(json "$work/ledger.json" "len(j)")"
'

test_expect_success 'no seat left: 65 with the server'"'"'s message naming the holder, nothing written' '
  { "$tool" --server "$url" issue --order "$order" --id 3C52-82AA-BB02-5753-3031 \
    -o "$work/b.lic" 2>"$work/err" && code=0 || code=$?; } &&
  check "refused" 65 "$code" &&
  check "the message names the seat held" 1 "$(grep -c "all held: $number" "$work/err")" &&
  test ! -e "$work/b.lic"
'

test_expect_success 'no server, a URL with a password, a shared token file, --key: refused before anything is sent' '
  { "$tool" --server http://127.0.0.1:1 issue --order "$order" --id 3C52-82AA-BB02-5753-3031 \
    2>"$work/err" && code=0 || code=$?; } &&
  check "no server: 69" 69 "$code" &&
  check "it names the URL" 1 "$(grep -c "http://127.0.0.1:1 does not answer" "$work/err")" &&
  { "$tool" --server "http://desk:hunter2@127.0.0.1:1" issue --order "$order" \
    --id 3C52-82AA-BB02-5753-3031 2>"$work/err" && code=0 || code=$?; } &&
  check "a password in the URL: refused" 65 "$code" &&
  check "and never shown" 0 "$(grep -c hunter2 "$work/err")" &&
  cp "$work/alice.token" "$work/shared.token" && chmod 644 "$work/shared.token" &&
  { "$tool" --server "$url" --token-file "$work/shared.token" ledger 2>"$work/err" &&
    code=0 || code=$?; } &&
  check "a token file others may read: refused" 65 "$code" &&
  check "it says why" 1 "$(grep -c "may be read by others than its owner (mode 0644)" "$work/err")" &&
  check "the token never shown" 0 "$(grep -c "$(cat "$work/alice.token")" "$work/err")" &&
  { remote issue --order "$order" --id 3C52-82AA-BB02-5753-3031 --key "$work/private.pem" \
    2>"$work/err" && code=0 || code=$?; } &&
  check "--key with a server: a usage error" 64 "$code" &&
  check "it names --key" 1 "$(grep -c "^--key cannot be given with a server" "$work/err")"
'

test_expect_success 'HTTPS: a certificate of a CA of its own is refused, verified with --server-ca' '
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/tls.key" -out "$work/tls.crt" 2>/dev/null &&
  chmod 600 "$work/tls.key" &&
  plain=$url && plain_pid=$pid &&
  serve --tls-cert "$work/tls.crt" --tls-key "$work/tls.key" &&
  test_when_finished "kill -9 $pid 2>/dev/null" &&
  { "$tool" --server "$url" issue --order "$order" --id 3C52-82AA-BB01-5753-3031 \
    >"$work/out" 2>"$work/err" && code=0 || code=$?; } &&
  check "not verified: 69" 69 "$code" &&
  check "it says so" 1 "$(grep -c "certificate could not be verified" "$work/err")" &&
  check_empty "no licence" "$(cat "$work/out")" &&
  "$tool" --server "$url" --server-ca "$work/tls.crt" issue --order "$order" \
    --id 3C52-82AA-BB01-5753-3031 >"$work/out" 2>/dev/null &&
  check "with --server-ca: the licence" "$(cat "$work/a.lic")" "$(cat "$work/out")" &&
  kill "$pid" && url=$plain && pid=$plain_pid
'

test_expect_success ORDERS 'order show on the server is the ledger'"'"'s; a token it does not know: 77' '
  remote order show "$order" --json >"$work/remote.json" &&
  "$tool" order show "$order" --json --ledger "$ledger" >"$work/local.json" &&
  check "the same order" "$(cat "$work/local.json")" "$(cat "$work/remote.json")" &&
  remote order show "$order" >"$work/shown" &&
  check "as text, its seats" 1 "$(grep -c "^Seats: *1 of 1 used" "$work/shown")" &&
  { "$tool" --server "$url" --token-file "$work/stranger.token" order show "$order" \
    2>"$work/err" && code=0 || code=$?; } &&
  check "a token unknown: 77" 77 "$code" &&
  check "it says so" 1 "$(grep -c "does not know the token of --token-file" "$work/err")"
'

test_expect_success ADD_ORDER 'order add on the server: the key alone, the order in the ledger with its terms' '
  key=$(remote order add --product "Client Product" --licensee "Remote AG" --seats 3 \
    --feature export --transfers-per-year 2) &&
  "$tool" order show "$key" --json --ledger "$ledger" >"$work/added.json" &&
  check "its terms" "Remote AG 3 export 2" \
    "$(json "$work/added.json" "\"%s %s %s %s\" % (j[\"licensee\"], j[\"seats\"], \" \".join(j[\"features\"]), j[\"transfers-per-year\"])")"
'

test_expect_success LICENCES 'ledger on the server lists what the ledger holds, by licensee' '
  remote ledger --licensee example --json >"$work/remote.json" &&
  check "the licence" "$number" "$(json "$work/remote.json" "\" \".join(r[\"number\"] for r in j)")" &&
  remote ledger --licensee "nobody at all" --json >"$work/none.json" &&
  check "none for another licensee" 0 "$(json "$work/none.json" "len(j)")"
'

test_expect_success TRANSFER 'transfer on the server: the new licence, the old one superseded' '
  remote transfer "$number" --id 3C52-82AA-BB03-5753-3031 -o "$work/moved.lic" 2>"$work/err" &&
  local_ledger &&
  moved=$(json "$work/ledger.json" "[r[\"number\"] for r in j if r[\"supersedes\"] == \"$number\"][0]") &&
  check "the file is the new licence" "$(json "$work/ledger.json" "[r[\"licence\"] for r in j if r[\"number\"] == \"$moved\"][0]")" \
    "$(cat "$work/moved.lic")" &&
  check "the old one superseded" "superseded" \
    "$(json "$work/ledger.json" "[r[\"state\"] for r in j if r[\"number\"] == \"$number\"][0]")"
'

test_expect_success REVOKE,REVOCATIONS 'revoke and revocations on the server: the ledger records it, the list names it' '
  last=$(json "$work/ledger.json" "j[-1][\"number\"]") &&
  remote revoke "$last" --reason "refunded" >"$work/out" &&
  local_ledger &&
  check "revoked in the ledger" "refunded" \
    "$(json "$work/ledger.json" "[r[\"revoked\"][\"reason\"] for r in j if r[\"number\"] == \"$last\"][0]")" &&
  remote revocations -o "$work/list" &&
  check "the list names it" 1 "$(grep -c "^Revoked: $last" "$work/list")"
'

test_done
