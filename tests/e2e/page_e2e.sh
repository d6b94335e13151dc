#!/bin/sh
# The customers' page with the real service on 127.0.0.1 and a port the
# system picks: in headless Chromium driven by Selenium (a request pasted
# with the order key gives the licence as a download under the configured
# name, a second computer is told no seat is left, a request holding
# markup comes back inert), and to curl (the headers of every answer of the
# page, a body too large, too many failed attempts, the names and texts
# serve refuses). Every process a test starts is killed when the script
# ends, whatever happened.
# Usage: page_e2e.sh PATH-TO-systemid-licence PATH-TO-systemid
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/service.sh"
tool=$1
systemid=$2
service_work
test_require curl

# A Python with Selenium, Chromium and its driver, as Debian packages them.
for python in python3 /usr/bin/python3; do
  if "$python" -c 'import selenium' 2>/dev/null; then
    [ -x /usr/bin/chromium ] && [ -x /usr/bin/chromedriver ] && test_set_prereq SELENIUM
    break
  fi
done

# serve NAME ARGS...: the service on 127.0.0.1:0, logging to $work/NAME.log;
# sets $pid and $url once its first line names the address (10 s at most).
serve() { start_service "$@"; }
# header NAME FILE: the value of the header NAME in curl's -D FILE.
header() { tr -d '\r' <"$2" | sed -n "s/^$1: //Ip" | head -n 1; }
# post URL KEY REQUEST-FILE: POSTs the form; the status, the body in
# $work/body and the headers in $work/headers.
post() {
  curl -s -m 10 -D "$work/headers" -o "$work/body" -w '%{http_code}' \
    --data-urlencode "request@$3" --data-urlencode "key=$2" "$1/"
}

# browse KEY REQUEST-FILE...: page_browser.py on the service at $url, in a
# process group of its own (Chromium and its driver in it, killed with it
# when the script ends); its lines in $work/browser.out.
browse() {
  setsid "$python" "$here/page_browser.py" "$url" "$work/downloads" "$@" \
    >"$work/browser.out" 2>"$work/browser.err" &
  echo "-$!" >>"$work/pids"
  wait $! && return 0
  echo "page_browser.py failed: $(cat "$work/browser.err")"
  return 1
}

policy="default-src 'none'; style-src 'sha256-"

test_expect_success 'setup: a key, an order of one seat, this computer'"'"'s request and another'"'"'s' '
  mkdir "$work/downloads" &&
  "$tool" keygen "$work/private.pem" "$work/public.pem" >/dev/null 2>&1 &&
  key=$("$tool" order add --product "Page Product" --licensee "Example <GmbH> & Co" --seats 1 \
    --ledger "$work/ledger.sqlite3") &&
  test -n "$key" &&
  "$systemid" --request >"$work/here.req" &&
  grep -q "^Adapter: " "$work/here.req" &&
  cat >"$work/other.req" <<-\REQ &&
	-----BEGIN SYSTEMID REQUEST-----
	Computer: SRV1
	Adapter: 1 00:1A:2B:3C:4D:5E 001A-2B3C-4D5E-5352-5631 eth0 wired
	Name-Only: 5352-5631-
	Date: 2026-12-15
	-----END SYSTEMID REQUEST-----
	REQ
  printf "%s\n" "<script>alert(\"page\")</script>" "\"><img src=x onerror=alert(1)>" >"$work/markup.req" &&
  serve main --ledger "$work/ledger.sqlite3" --key "$work/private.pem" \
    --licence-file-name "acme-page.lic" --sales-contact "sales@example.com <Sales>" \
    --page-title "Acme <Tools> activation"
'

test_expect_success SELENIUM 'in Chromium: a licence, then no seat left, then markup kept inert' '
  browse "$key" "$work/here.req" "$work/other.req" "$work/markup.req" &&
  check "the licence downloaded under its name" "1 download: acme-page.lic" "$(sed -n "s/^1 download: /&/p" "$work/browser.out")" &&
  "$tool" verify --key "$work/public.pem" --product "Page Product" --any-source \
    "$work/downloads/acme-page.lic" >"$work/verify.out" 2>&1 &&
  "$tool" show "$work/downloads/acme-page.lic" >"$work/show.out" &&
  check "the licence: the order'"'"'s licensee" "Example <GmbH> & Co" "$(sed -n "s/^Licensee: //p" "$work/show.out")" &&
  check "the second computer: no seat, the holder and whom to write to" yes \
    "$(grep "^2 refusal: " "$work/browser.out" | grep "No seat is left" | grep "L-000001, issued" |
       grep -q -F "write to sales@example.com <Sales>" && echo yes)" &&
  check "the title, as text" "2 title: Acme <Tools> activation" "$(grep "^2 title: " "$work/browser.out")" &&
  check "markup: refused as no request" yes "$(grep "^3 refusal: " "$work/browser.out" | grep -q "neither a licence request nor a System Id" && echo yes)" &&
  check "markup: no script element" "3 scripts: 0" "$(grep "^3 scripts: " "$work/browser.out")" &&
  check "markup: no image element" "3 images: 0" "$(grep "^3 images: " "$work/browser.out")" &&
  check "markup: no alert" "3 alert: none" "$(grep "^3 alert: " "$work/browser.out")" &&
  check "markup: the text kept in its field" "3 kept: yes" "$(grep "^3 kept: " "$work/browser.out")"
'

test_expect_success 'curl: the page'"'"'s headers on the page, a refusal and a licence' '
  curl -s -m 10 -D "$work/get.headers" -o "$work/get.body" "$url/" &&
  check "GET: HTML" "text/html; charset=utf-8" "$(header Content-Type "$work/get.headers")" &&
  check "this computer again: 200" 200 "$(post "$url" "$key" "$work/here.req")" &&
  mv "$work/headers" "$work/licence.headers" &&
  check "its licence again: L-000001" "L-000001" "$(sed -n "s/^Licence: //p" "$work/body")" &&
  check "the licence: a download of its name" "attachment; filename=\"acme-page.lic\"" \
    "$(header Content-Disposition "$work/licence.headers")" &&
  check "markup: refused, 422" 422 "$(post "$url" "$key" "$work/markup.req")" &&
  mv "$work/headers" "$work/refused.headers" &&
  check "markup: escaped in the body" 1 \
    "$(grep -c -F "&lt;script&gt;alert(&quot;page&quot;)&lt;/script&gt;" "$work/body")" &&
  check "markup: no script, no image" 0 "$(grep -c -e "<script" -e "<img" "$work/body")" &&
  for answer in get licence refused; do
    check "$answer: its policy" yes \
      "$(header Content-Security-Policy "$work/$answer.headers" | grep -q -F "$policy" && echo yes)" &&
    check "$answer: no frames" DENY "$(header X-Frame-Options "$work/$answer.headers")" &&
    check "$answer: no referrer" no-referrer "$(header Referrer-Policy "$work/$answer.headers")" &&
    check "$answer: not cached" no-store "$(header Cache-Control "$work/$answer.headers")" || return 1
  done
'

test_expect_success 'curl: a body over 64 KiB is a 413 page, unread' '
  head -c 70000 /dev/zero | tr "\0" a >"$work/big.req" &&
  check "413" 413 "$(post "$url" "$key" "$work/big.req")" &&
  check "as a page" "text/html; charset=utf-8" "$(header Content-Type "$work/headers")" &&
  check "saying so" 1 "$(grep -c "larger than 64 KiB" "$work/body")" &&
  check "with its policy" yes "$(header Content-Security-Policy "$work/headers" | grep -q -F "$policy" && echo yes)"
'

test_expect_success 'curl: failed attempts from one address are refused for a while (429, Retry-After)' '
  serve limit --ledger "$work/ledger.sqlite3" --key "$work/private.pem" &&
  i=0 &&
  while [ $i -lt 10 ]; do
    check "attempt $i: refused" 422 "$(post "$url" "$key" "$work/markup.req")" || return 1
    i=$((i + 1))
  done &&
  check "the eleventh, even a good one: 429" 429 "$(post "$url" "$key" "$work/here.req")" &&
  retry=$(header Retry-After "$work/headers") &&
  check "Retry-After: seconds, within the window" yes "$([ "$retry" -ge 1 ] && [ "$retry" -le 600 ] && echo yes)" &&
  check "said in words" 1 "$(grep -c "Too many attempts" "$work/body")" &&
  check "with its policy" yes "$(header Content-Security-Policy "$work/headers" | grep -q -F "$policy" && echo yes)"
'

# started ARGS...: the exit status of serve with the page's key and ARGS, its
# messages in $work/refused.err (it is to stop at once).
started() {
  timeout 10 "$tool" serve --listen 127.0.0.1:0 --ledger "$work/ledger.sqlite3" \
    --key "$work/private.pem" "$@" 2>"$work/refused.err"
  echo $?
}

test_expect_success 'serve refuses a licence file name that is not a name alone, and a title of two lines' '
  for name in "../x.lic" "a/b.lic" "a\\b.lic" "a\"b.lic" ".." ""; do
    check "$name: refused (65)" 65 "$(started --licence-file-name "$name")" &&
    check "$name: says so" 1 "$(grep -c "did not start" "$work/refused.err")" || return 1
  done &&
  check "a title of two lines: refused (65)" 65 "$(started --page-title "$(printf "two\nlines")")"
'

test_done
