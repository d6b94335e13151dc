#!/bin/sh
# The customer's request end to end on Linux: systemid --request in a
# made-up machine with three adapters (wired, wireless, USB), a licence
# issued from it (as sent, and quoted in a reply) that holds there, and
# licences as e-mail brings them (quoted, wrapped, with a byte-order mark)
# verified by the licence tool and by the C library.
# Usage: request_e2e.sh PATH-TO-systemid PATH-TO-systemid-licence PATH-TO-licence_driver
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
systemid=$1
tool=$2
driver=$3
test_require NAMESPACES
test_require python3

work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
# (Whatever issuing keeps of its own stays in the harness's XDG_DATA_HOME.)

net=$work/net
adapter "$net" lo 1 00:00:00:00:00:00 no
adapter "$net" eth0 2 00:1a:2b:3c:4d:5e yes
adapter "$net" wlp2s0 3 aa:bb:cc:dd:ee:ff yes
mkdir "$net/wlp2s0/wireless"
adapter "$net" enx020000000001 4 02:00:00:00:00:01 yes
mkdir -p "$work/bus/usb"
ln -s "$work/bus/usb" "$net.devices/enx020000000001/subsystem"
today=$(date -u +%Y-%m-%d)

test_expect_success "the request names each adapter, its kind and the day" '
  machine srv1 "$net" "$systemid" --request >"$work/request" &&
  check "request" "-----BEGIN SYSTEMID REQUEST-----
Computer: SRV1
Adapter: 1 00:1A:2B:3C:4D:5E 001A-2B3C-4D5E-5352-5631 eth0 wired
Adapter: 2 AA:BB:CC:DD:EE:FF AABB-CCDD-EEFF-5352-5631 wlp2s0 wireless
Adapter: 3 02:00:00:00:00:01 0200-0000-0001-5352-5631 enx020000000001 USB
Name-Only: 5352-5631-
Date: $today
-----END SYSTEMID REQUEST-----" "$(cat "$work/request")"
'

test_expect_success "the request as JSON holds the same" '
  machine srv1 "$net" "$systemid" --request --json >"$work/request.json" &&
  check "json" "SRV1|3|eth0 wired 001A-2B3C-4D5E-5352-5631|enx020000000001 USB|5352-5631-|$today" \
    "$(python3 -c "import json, sys
r = json.load(open(sys.argv[1]))
a = r[\"adapters\"]
print(\"|\".join([r[\"computer_name\"], str(len(a)), a[0][\"name\"] + \" \" + a[0][\"kind\"] + \" \" + a[0][\"system_id\"],
    a[2][\"name\"] + \" \" + a[2][\"kind\"], r[\"name_only\"], r[\"date\"]]))" "$work/request.json")"
'

test_expect_success "an incomplete reading prints no request" '
  out=$(in_machine srv1 none "$systemid" --request) &&
  check "no sysfs" "|Error - No Network Adapters were detected in this system !!!|2" "$out"
'

licence_keys "$work" "$here/../../docs/licence-format.md"

# issue_from NAME REQUEST-FILE: a licence issued from the request.
issue_from() {
  "$tool" issue --key "$work/private.pem" --product "Test Product" --licensee "Example GmbH" \
    --request "$2" -o "$work/$1"
}
ids_of() { sed -n "s/^System-Id: //p" "$1" | tr '\n' ' '; }
three="001A-2B3C-4D5E-5352-5631 AABB-CCDD-EEFF-5352-5631 0200-0000-0001-5352-5631 "

test_expect_success "a licence issued from the request holds its three adapters, not the name alone" '
  issue_from from-request "$work/request" &&
  check "ids" "$three" "$(ids_of "$work/from-request")" &&
  out=$(machine srv1 "$net" "$tool" verify --key "$work/public.pem" --product "Test Product" \
    --any-source "$work/from-request") &&
  check "verify" "VALID: The licence is valid on this computer." "$(echo "$out" | head -n 1)"
'

test_expect_success "the request quoted in a reply, from standard input" '
  { printf "Hello,\r\n\r\nOn Monday you wrote:\r\n" &&
    sed "s/^/> /; s/\$/\r/" "$work/request" && printf "\r\nRegards\r\n"; } >"$work/reply" &&
  "$tool" issue --key "$work/private.pem" --product "Test Product" --request - \
    -o "$work/from-reply" <"$work/reply" &&
  check "ids" "$three" "$(ids_of "$work/from-reply")" &&
  machine srv1 "$net" "$tool" verify --key "$work/public.pem" --product "Test Product" \
    --any-source "$work/from-reply" >/dev/null
'

test_expect_success "on another machine the licence does not hold" '
  other=$work/other &&
  adapter "$other" eth0 2 00:1a:2b:3c:4d:5f yes &&
  code=$(machine srv1 "$other" "$tool" verify --key "$work/public.pem" \
    --product "Test Product" --any-source "$work/from-request" >/dev/null; echo $?) &&
  check "exit status" 1 "$code"
'

test_expect_success "a renewal from the new computer's request holds there and supersedes the old" '
  machine srv1 "$other" "$systemid" --request >"$work/other-request" &&
  "$tool" renew "$work/from-request" --key "$work/private.pem" \
    --request "$work/other-request" -o "$work/renewed" &&
  check "ids" "$(sed -n "s/^Adapter: 1 [^ ]* \([^ ]*\).*/\1/p" "$work/other-request") " \
    "$(ids_of "$work/renewed")" &&
  check "supersedes" "L-000001" "$(sed -n "s/^Supersedes: //p" "$work/renewed")" &&
  machine srv1 "$other" "$tool" verify --key "$work/public.pem" --product "Test Product" \
    --any-source "$work/renewed" >/dev/null &&
  "$tool" ledger --licence "$(sed -n "s/^Licence: //p" "$work/renewed")" --json \
    >"$work/renewed.json" &&
  grep -q "BEGIN SYSTEMID REQUEST" "$work/renewed.json"
'

# Licences as e-mail brings them: the Signature wrapped at 40 and at 76
# columns, quoted in a reply (nested too), saved with a byte-order mark.
licence=$work/from-request
awk '/^Signature: / { while (length($0) > 40) { print substr($0, 1, 40); $0 = substr($0, 41) } } { print }' \
  "$licence" >"$work/wrapped-40"
awk '/^Signature: / { while (length($0) > 76) { print substr($0, 1, 76); $0 = substr($0, 77) } } { print }' \
  "$licence" >"$work/wrapped-76"
{ echo "Your licence:"; sed 's/^/> /' "$licence"; } >"$work/quoted"
sed 's/^/> > /' "$work/wrapped-40" >"$work/quoted-wrapped"
{ printf '\357\273\277'; sed 's/$/\r/' "$licence"; } >"$work/bom"

for name in wrapped-40 wrapped-76 quoted quoted-wrapped bom; do
  test_expect_success "$name: the licence tool verifies it" "
    machine srv1 \"\$net\" \"\$tool\" verify --key \"\$work/public.pem\" --product 'Test Product' \
      --any-source \"\$work/$name\" >\"\$work/$name.out\" &&
    check verify 'VALID: The licence is valid on this computer.' \"\$(head -n 1 \"\$work/$name.out\")\"
  "
  test_expect_success "$name: the C library verifies it" "
    out=\$(machine srv1 \"\$net\" \"\$driver\" check \"\$work/$name\" \"\$work/public.pem\" \
      'Test Product' now any | cut -f1) &&
    check outcome 0 \"\$out\"
  "
done

test_expect_success "the wrapped Signature's tail after the END line is no signature" '
  awk "/^-----END/ { print; print held; next } { if (have) print held; held = \$0; have = 1 }" \
    "$work/wrapped-40" >"$work/after-end" &&
  check "moved" "-----END SYSTEMID LICENCE-----" "$(tail -n 2 "$work/after-end" | head -n 1)" &&
  out=$(machine srv1 "$net" "$driver" check "$work/after-end" "$work/public.pem" \
    "Test Product" now any | cut -f1) &&
  check outcome 5 "$out"
'

test_expect_success "the ledger keeps the request each licence came from" '
  "$tool" ledger --licence L-000001 --json >"$work/ledger.json" &&
  check "request" "SRV1 3" "$(python3 -c "import json, sys
from_request = json.load(open(sys.argv[1]))[0][\"request\"]
lines = from_request.splitlines()
print(lines[1].split()[1], sum(line.startswith(\"Adapter: \") for line in lines))" "$work/ledger.json")"
'

test_expect_success "issue writes the Signature on one line" '
  check "lines" 1 "$(grep -c "^Signature: [A-Za-z0-9+/]*=*\$" "$licence")" &&
  check "after it" "-----END SYSTEMID LICENCE-----" \
    "$(sed -n "/^Signature: /{n;p;}" "$licence")"
'

test_expect_success "show --json is valid JSON with every field" '
  "$tool" show --json "$work/quoted-wrapped" >"$work/show.json" &&
  check "fields" "False True Product=Test Product|Licensee=Example GmbH|Licence=L-000001|Issued=$today|System-Id=001A-2B3C-4D5E-5352-5631|System-Id=AABB-CCDD-EEFF-5352-5631|System-Id=0200-0000-0001-5352-5631|Key-Id=$("$tool" fingerprint "$work/public.pem")" \
    "$(python3 -c "import json, sys
s = json.load(open(sys.argv[1]))
print(s[\"checked\"], s[\"signature_present\"], \"|\".join(f[\"name\"] + \"=\" + f[\"value\"] for f in s[\"fields\"]))" \
      "$work/show.json")"
'
test_done
