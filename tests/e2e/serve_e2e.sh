#!/bin/sh
# The licence service with the real program, on 127.0.0.1 and a port the
# system picks (read back from the log's first line): its routes and errors,
# the tokens and roles, the limits (a body too large, a client that stalls,
# more connections than the bound), the ledger going away, TLS, the log, a
# stop by signal that finishes the request in flight, and what it refuses
# to start with. Every server a test starts is stopped when the script ends,
# whatever happened.
# Usage: serve_e2e.sh PATH-TO-systemid-licence
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/service.sh"
tool=$1
probe="$here/http_probe.py"
service_work
test_require curl,python3,openssl

# serve NAME ADDRESS:PORT ARGS...: starts the service there, logging to
# $work/NAME.log; sets $pid and $url once its first line names the address
# (10 s at most).
serve() {
  _name=$1
  _listen=$2
  shift 2
  "$tool" serve --listen "$_listen" "$@" 2>"$work/$_name.log" &
  pid=$!
  echo "$pid" >>"$work/pids"
  url=""
  _tries=0
  while [ $_tries -lt 100 ]; do
    url=$(head -n 1 "$work/$_name.log" | sed -n 's/^[^ ]* listening on \(https\{0,1\}:\/\/.*\)$/\1/p')
    [ -n "$url" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    _tries=$((_tries + 1))
    sleep 0.1
  done
  echo "the service did not start: $(cat "$work/$_name.log")"
  return 1
}
# port_of URL: the port.
port_of() { echo "${1##*:}"; }
# status URL [CURL ARGS...]: the status code of one request (10 s at most).
status() {
  _to=$1
  shift
  curl -s -m 10 -o "$work/body" -w '%{http_code}' "$@" "$_to"
}
# stopped PID: waits for it (20 s at most, then kills it) and sets $code
# to its exit status.
stopped() {
  _tries=0
  while kill -0 "$1" 2>/dev/null && [ $_tries -lt 200 ]; do
    _tries=$((_tries + 1))
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
  wait "$1"
  code=$?
}
# in_log NAME TEXT: how many lines of the log hold TEXT.
in_log() { grep -c -F -- "$2" "$work/$1.log"; }
# some N: "some" when N is 1 or more, else "none".
some() { if [ "$1" -ge 1 ]; then echo some; else echo none; fi; }

test_expect_success 'setup: tokens for an admin and a sales desk, owner-writable' '
  "$tool" token new alice admin >"$work/admin.token" 2>>"$work/tokens" &&
  "$tool" token new desk-1 sales >"$work/sales.token" 2>>"$work/tokens" &&
  chmod 644 "$work/tokens" &&
  admin=$(cat "$work/admin.token") &&
  sales=$(cat "$work/sales.token") &&
  check "a token: 43 characters of base64url" 43 "$(printf %s "$admin" | tr -cd "A-Za-z0-9_-" | wc -c)" &&
  check "its line: NAME ROLE SHA-256" "alice admin $(printf %s "$admin" | sha256sum | cut -d" " -f1)" \
    "$(head -n 1 "$work/tokens")" &&
  check "the tokens file holds no token" 0 "$(grep -c -F -e "$admin" -e "$sales" "$work/tokens")"
'

test_expect_success 'setup: the service, with the ledger it makes, the tokens and a short idle time-out' '
  serve main 127.0.0.1:0 --ledger "$work/ledger.sqlite3" --tokens "$work/tokens" --idle-timeout 2 &&
  main=$pid &&
  main_url=$url &&
  check "the ledger is made" yes "$([ -s "$work/ledger.sqlite3" ] && echo yes)" &&
  check "the log names the address bound" "http://127.0.0.1:$(port_of "$url")" "$url"
'

test_expect_success 'GET /healthz: 200, JSON, and the headers every answer has' '
  curl -s -m 10 -D "$work/headers" -o "$work/body" "$main_url/healthz" &&
  check "status" "HTTP/1.1 200 OK" "$(head -n 1 "$work/headers" | tr -d "\r")" &&
  check "body" "{\"status\":\"ok\"}" "$(cat "$work/body")" &&
  check "Content-Type" 1 "$(grep -c -i "^Content-Type: application/json" "$work/headers")" &&
  check "Cache-Control" 1 "$(grep -c -i "^Cache-Control: no-store" "$work/headers")" &&
  check "X-Content-Type-Options" 1 "$(grep -c -i "^X-Content-Type-Options: nosniff" "$work/headers")"
'

test_expect_success 'an unknown route: 404; a method the route does not take: 405 with Allow; both JSON errors with the common headers' '
  check "unknown" 404 "$(status "$main_url/v1/nothing")" &&
  check "its error" not_found "$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[\"error\"])" "$work/body")" &&
  curl -s -m 10 -D "$work/headers" -o "$work/body" -X DELETE "$main_url/healthz" &&
  check "wrong method" 405 "$(head -n 1 "$work/headers" | cut -d" " -f2)" &&
  check "Allow" "Allow: GET, HEAD" "$(grep -i "^Allow:" "$work/headers" | tr -d "\r")" &&
  check "Cache-Control on an error" 1 "$(grep -c -i "^Cache-Control: no-store" "$work/headers")" &&
  check "nosniff on an error" 1 "$(grep -c -i "^X-Content-Type-Options: nosniff" "$work/headers")" &&
  check "its error and message" "method_not_allowed This route takes GET, HEAD only" \
    "$(python3 -c "import json,sys; b=json.load(open(sys.argv[1])); print(b[\"error\"], b[\"message\"])" "$work/body")"
'

test_expect_success 'a body over 64 KiB: 413 unread; one without a length: 411; the service answers on' '
  head -c 71680 /dev/zero | tr "\0" x >"$work/70k" &&
  check "70 KiB" 413 "$(status "$main_url/healthz" -H "Expect:" --data-binary @"$work/70k")" &&
  check "its error" 1 "$(grep -c "\"error\":\"body_too_large\"" "$work/body")" &&
  check "a 10 MB body announced, none sent: answered without it" 413 \
    "$(python3 "$probe" announce 127.0.0.1 "$(port_of "$main_url")" 10485760 | cut -d" " -f1)" &&
  check "chunked" 411 "$(status "$main_url/healthz" -H "Transfer-Encoding: chunked" --data-binary @"$work/70k")" &&
  check "64 KiB exactly is read (and the route then refuses the method)" 405 \
    "$(head -c 65536 "$work/70k" | status "$main_url/healthz" -H "Expect:" --data-binary @-)" &&
  check "answers afterwards" 200 "$(status "$main_url/healthz")"
'

test_expect_success 'a client that sends half a request and stalls is dropped after the idle time-out' '
  python3 "$probe" stall 127.0.0.1 "$(port_of "$main_url")" 20 >"$work/stall" &&
  check "dropped" closed "$(cut -d" " -f1 "$work/stall")" &&
  check "answers afterwards" 200 "$(status "$main_url/healthz")"
'

test_expect_success 'GET /v1/whoami: 401 without a token or with an unknown one, 403 for sales, 200 for admin' '
  curl -s -m 10 -D "$work/headers" -o "$work/body" "$main_url/v1/whoami" &&
  check "no token" 401 "$(head -n 1 "$work/headers" | cut -d" " -f2)" &&
  check "its challenge" "WWW-Authenticate: Bearer" "$(grep -i "^WWW-Authenticate:" "$work/headers" | tr -d "\r")" &&
  check "its error" 1 "$(grep -c "\"error\":\"unauthorized\"" "$work/body")" &&
  check "another scheme" 401 "$(status "$main_url/v1/whoami" -u "alice:$admin")" &&
  check "an unknown token" 401 "$(status "$main_url/v1/whoami" -H "Authorization: Bearer x$admin")" &&
  check "a sales token" 403 "$(status "$main_url/v1/whoami" -H "Authorization: Bearer $sales")" &&
  check "its error" 1 "$(grep -c "\"error\":\"forbidden\"" "$work/body")" &&
  check "a query parameter it does not take" 400 "$(status "$main_url/v1/whoami?note=query-text" -H "Authorization: Bearer $admin")" &&
  check "its error" 1 "$(grep -c "\"error\":\"bad_query\"" "$work/body")" &&
  check "the admin token" 200 "$(status "$main_url/v1/whoami" -H "Authorization: Bearer $admin")" &&
  check "who it is" "{\"name\":\"alice\",\"role\":\"admin\"}" "$(cat "$work/body")"
'

test_expect_success 'the log: one line per request, with the token name, never a token, a query string or a body' '
  check "the admin request" 1 "$(grep -c " 127\.0\.0\.1 GET /v1/whoami 200 [0-9.]*ms alice$" "$work/main.log")" &&
  check "the sales request" 1 "$(grep -c " GET /v1/whoami 403 [0-9.]*ms desk-1$" "$work/main.log")" &&
  check "no token: -" some "$(some "$(grep -c " GET /healthz 200 [0-9.]*ms -$" "$work/main.log")")" &&
  check "the time: RFC 3339, UTC" 0 "$(tail -n +2 "$work/main.log" | grep -c -v "^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]\{3\}Z ")" &&
  check "no token" 0 "$(grep -c -F -e "$admin" -e "$sales" "$work/main.log")" &&
  check "the query string left out" 1 "$(grep -c " GET /v1/whoami 400 [0-9.]*ms alice$" "$work/main.log")" &&
  check "no query string" 0 "$(grep -c -F "query-text" "$work/main.log")" &&
  check "no body" 0 "$(grep -c "xxxx" "$work/main.log")"
'

test_expect_success 'healthz: 503 while the ledger is a folder or not a ledger, 200 once it is back; the log says so' '
  mv "$work/ledger.sqlite3" "$work/ledger.kept" &&
  mkdir "$work/ledger.sqlite3" &&
  check "a folder" 503 "$(status "$main_url/healthz")" &&
  check "its error" 1 "$(grep -c "\"error\":\"ledger_unavailable\"" "$work/body")" &&
  rmdir "$work/ledger.sqlite3" &&
  head -c 4096 /dev/urandom >"$work/ledger.sqlite3" &&
  check "garbage" 503 "$(status "$main_url/healthz")" &&
  rm "$work/ledger.sqlite3" &&
  check "removed" 503 "$(status "$main_url/healthz")" &&
  mv "$work/ledger.kept" "$work/ledger.sqlite3" &&
  check "back" 200 "$(status "$main_url/healthz")" &&
  check "the log: it went" 1 "$(in_log main "the ledger does not answer")" &&
  check "the log: it came back" 1 "$(in_log main "answers again")"
'

test_expect_success 'more connections than the bound (256): the extra ones are closed at once, and the service serves once they go' '
  serve bound 127.0.0.1:0 --ledger "$work/ledger.sqlite3" &&
  bound=$pid &&
  bound_url=$url &&
  python3 "$probe" hold 127.0.0.1 "$(port_of "$url")" 266 >"$work/held" &&
  check "answered and refused" "answered 256 refused 10 waiting 0" "$(cat "$work/held")" &&
  # While they go, a connection may still be closed at once (curl: 56):
  # that is an answer of 000, not the end of the test.
  answer=$(status "$url/healthz" || :) &&
  tries=0 &&
  # The held connections are being closed on the service'"'"'s side meanwhile:
  # it serves again once it has seen them go (a few tenths of a second, more
  # under a sanitizer), waited for 10 s at most.
  while [ "$answer" != 200 ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
    answer=$(status "$url/healthz" || :)
  done &&
  check "serves afterwards" 200 "$answer"
'

test_expect_success 'SIGTERM: the request in flight gets its answer (Connection: close), then exit 0' '
  { python3 "$probe" inflight 127.0.0.1 "$(port_of "$bound_url")" "$work/go" 20 >"$work/inflight" & } &&
  client=$! &&
  tries=0 &&
  while [ ! -s "$work/inflight" ] && [ $tries -lt 100 ]; do tries=$((tries + 1)); sleep 0.1; done &&
  kill -TERM "$bound" &&
  tries=0 &&
  while [ "$(in_log bound stopping)" = 0 ] && [ $tries -lt 100 ]; do tries=$((tries + 1)); sleep 0.1; done &&
  check "no new connections" 000 "$(status "$bound_url/healthz")" &&
  touch "$work/go" &&
  wait "$client" &&
  check "the answer" "sent half
405 close" "$(cat "$work/inflight")" &&
  stopped "$bound" &&
  check "exit status" 0 "$code" &&
  check "the log: stopped, nothing cut off" 1 "$(in_log bound "Z stopped")" &&
  check "the log: the request" 1 "$(in_log bound "POST /healthz 405")"
'

test_expect_success 'SIGINT: exit 0' '
  kill -INT "$main" &&
  stopped "$main" &&
  check "exit status" 0 "$code" &&
  check "the log" 1 "$(in_log main "stopping (SIGINT)")"
'

test_expect_success 'TLS with a certificate of its own: curl --cacert gets healthz; the key must be its owner'"'"'s' '
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/tls.key" -out "$work/tls.crt" 2>/dev/null &&
  chmod 600 "$work/tls.key" &&
  serve tls 127.0.0.1:0 --ledger "$work/ledger.sqlite3" --tls-cert "$work/tls.crt" --tls-key "$work/tls.key" &&
  tls=$pid &&
  check "https in the log" "https://127.0.0.1:$(port_of "$url")" "$url" &&
  check "healthz over TLS" 200 "$(status "$url/healthz" --cacert "$work/tls.crt")" &&
  check "a client that does not trust it" 000 "$(status "$url/healthz")" &&
  kill -TERM "$tls" &&
  stopped "$tls" &&
  check "exit status" 0 "$code"
'

test_expect_success 'IPv6: [::1]:0' '
  if python3 -c "import socket; socket.socket(socket.AF_INET6).bind((\"::1\", 0))" 2>/dev/null; then
    serve six "[::1]:0" --ledger "$work/ledger.sqlite3" &&
    six=$pid &&
    check "the address" "http://[::1]:$(port_of "$url")" "$url" &&
    check "healthz" 200 "$(status "$url/healthz" -g)" &&
    kill -TERM "$six" &&
    stopped "$six" &&
  check "exit status" 0 "$code"
  else
    echo "no IPv6 loopback here: not tried"
  fi
'

# refused EXIT TEXT ARGS...: serve with ARGS exits EXIT, never listening,
# and says TEXT.
refused() {
  _code=$1
  _text=$2
  shift 2
  "$tool" serve "$@" >"$work/out" 2>"$work/err"
  _got=$?
  check "exit status ($_text)" "$_code" "$_got" &&
  check "says: $_text" some "$(some "$(grep -c -F -- "$_text" "$work/err")")" &&
  check "never listened ($_text)" 0 "$(grep -c "listening on" "$work/err")"
}

test_expect_success 'refused before it listens: each bad setting named' - <<\EOF
printf '# the desk\nalice admin %s\nbob sales\n' "$(printf x | sha256sum | cut -d' ' -f1)" >"$work/bad-line" &&
printf 'alice admin %s\n' "$(printf x | sha256sum | cut -d' ' -f1)" >"$work/open-tokens" &&
chmod 666 "$work/open-tokens" &&
printf 'alice admin %s\n' "$admin" >"$work/pasted" &&
cp "$work/tls.key" "$work/shared.key" && chmod 644 "$work/shared.key" &&
mkdir "$work/folder-ledger" &&
ok=--ledger && okfile=$work/ledger.sqlite3 &&
refused 65 "line 3: not NAME ROLE HASH" --listen 127.0.0.1:0 $ok "$okfile" --tokens "$work/bad-line" &&
refused 65 "may be written by others" --listen 127.0.0.1:0 $ok "$okfile" --tokens "$work/open-tokens" &&
refused 65 "line 1: the hash (the third field)" --listen 127.0.0.1:0 $ok "$okfile" --tokens "$work/pasted" &&
check "a token pasted in place of its hash is not shown" 0 "$(grep -c -F -- "$admin" "$work/err")" &&
refused 66 "could not be read" --listen 127.0.0.1:0 $ok "$okfile" --tokens "$work/none" &&
refused 65 "may be read by others" --listen 127.0.0.1:0 $ok "$okfile" --tls-cert "$work/tls.crt" --tls-key "$work/shared.key" &&
refused 64 "go together" --listen 127.0.0.1:0 $ok "$okfile" --tls-cert "$work/tls.crt" &&
refused 66 "not a regular file" --listen 127.0.0.1:0 $ok "$work/folder-ledger" &&
refused 64 "--listen is needed" $ok "$okfile" &&
refused 64 "--listen wants ADDRESS:PORT" --listen localhost:8080 $ok "$okfile" &&
refused 64 "--listen wants ADDRESS:PORT" --listen 127.0.0.1:65536 $ok "$okfile" &&
refused 64 "--idle-timeout" --listen 127.0.0.1:0 --idle-timeout 0 $ok "$okfile" &&
refused 64 "unknown option --token" --listen 127.0.0.1:0 --token "$admin" $ok "$okfile" &&
# (A word holding the token: the token alone, base64url, begins with "-"
# one time in 64, and is then read as an unknown option.)
refused 64 "its options only" --listen 127.0.0.1:0 "word$admin" $ok "$okfile" &&
check "a token given as a word is not shown" 0 "$(grep -c -F -- "$admin" "$work/err")" &&
refused 65 "may be read by others" --listen 127.0.0.1:0 --ledger "$work/not-made.sqlite3" --tls-cert "$work/tls.crt" --tls-key "$work/shared.key" &&
check "no ledger made for a service that did not start" no "$([ -e "$work/not-made.sqlite3" ] && echo yes || echo no)" &&
serve taken 127.0.0.1:0 --ledger "$okfile" &&
taken=$pid &&
refused 69 "cannot be listened on" --listen "127.0.0.1:$(port_of "$url")" $ok "$okfile" &&
kill -TERM "$taken" &&
stopped "$taken" &&
  check "exit status of the one that listened" 0 "$code"
EOF

test_expect_success 'token new: bad names and roles refused, nothing printed on standard output' '
  for args in "new alice root" "new has\ space admin" "new" "old alice admin"; do
    eval "set -- $args"
    "$tool" token "$@" >"$work/out" 2>"$work/err"
    code=$?
    check "exit status of token $args" yes "$([ $code = 64 ] || [ $code = 65 ] && echo yes)" &&
    check_empty "nothing on standard output for token $args" "$(cat "$work/out")" || return 1
  done
'

test_done
