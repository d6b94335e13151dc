#!/bin/sh
# Signed licences checked through the library on one machine: the very same
# licences and cases through libsystemid.so natively (a made-up machine,
# host srv1 with two physical adapters) and through systemid.dll under Wine
# (Wine's service on host srv1). A fresh key pair per run; the licences are
# issued with openssl and the Python of docs/licence-format.md, and made for
# the System Ids that systemid shows on that machine.
# Usage: licence_e2e.sh PATH-TO-systemid PATH-TO-licence_driver          (Linux)
#        licence_e2e.sh --wine PATH-TO-wine-run.sh PATH-TO-systemid.exe PATH-TO-licence_driver.exe
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
runner=""
if [ "$1" = --wine ]; then
  test_require_wine "$2" "$3"
  runner="$2 --fresh-server"
  shift 2
fi
test_require NAMESPACES
systemid=$1
driver=$2
doc=$here/../../docs/licence-format.md
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')

# The machine every case runs on.
if [ -z "$runner" ]; then
  net=$work/net
  adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes
  adapter "$net" enp2s0 3 00:1a:2b:3c:4d:60 yes
  adapter "$net" lo 1 00:00:00:00:00:00 no
else
  net=/sys/class/net
fi

# on NETDIR PROGRAM ARGS...: the program's stdout on host srv1, CRs removed,
# then "|" and its exit code.
on() {
  _net=$1
  shift
  # shellcheck disable=SC2086
  _out=$(machine srv1 "$_net" $runner "$@" 2>/dev/null)
  _code=$?
  printf '%s|%s' "$(printf '%s' "$_out" | tr -d '\r')" "$_code"
}

# A file name as the program under test reads it.
file() { if [ -z "$runner" ]; then echo "$work/$1"; else echo "Z:$work/$1"; fi; }

# The System Ids of the machine: entry 1 (entry 0, the name alone, where
# there is no physical adapter) and the last entry.
# (read_machine sets them.)
read_machine() {
listed=$(on "$net" "$systemid" --list)
ids=$(echo "${listed%|*}" | awk -F"$t" '{ print $3 }')
zero=$(echo "$ids" | sed -n 1p)
first=$(echo "$ids" | sed -n 2p)
[ -n "$first" ] || first=$(echo "$ids" | sed -n 1p)
last=$(echo "$ids" | tail -n 1)
# The same Id as a customer may copy it: lower case, the trailing dash lost.
sloppy=$(echo "$first" | tr 'A-F' 'a-f' | sed 's/-$//')
other=0000-0000-5352-5631-
}

# Keys and the signing commands of the licence format page, the licences
# and their altered copies (make_licences makes them).
make_licences() {
licence_keys "$work" "$doc"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/vendor2.pem" 2>/dev/null
openssl pkey -in "$work/vendor2.pem" -pubout -out "$work/vendor2-public.pem"
echo "not a key" >"$work/garbage.pem"

head='Product: Test Product
Licensee: Example GmbH
Licence: T-0001
Issued: 2026-01-10'
tail='Expires: 2026-12-31
Feature: export
Feature: batch'
# shellcheck disable=SC2086
{
  IFS='
'
  issue "$work" valid $head $tail "System-Id: $first"
  issue "$work" last $head $tail "System-Id: $last"
  issue "$work" other $head $tail "System-Id: $other"
  issue "$work" sloppy $head $tail "System-Id: $sloppy"
  issue "$work" second $head $tail "System-Id: $other" "System-Id: $first"
  issue "$work" later $head "Not-Before: 2026-03-01" $tail "System-Id: $first"
  issue "$work" name-only $head $tail "System-Id: $other" "System-Id: $zero"
  issue "$work" name-first $head $tail "System-Id: $zero" "System-Id: $last"
  unset IFS
}
# The licence quoted in a long e-mail: over 64 KiB it is not read.
{ head -c 65536 /dev/zero | tr '\0' x && echo && cat "$work/valid"; } >"$work/oversize"
# Altered after signing: a byte of a field, a byte of the signature (the
# first base64 character carries six bits of r), two fields swapped, the
# signature removed.
sed 's/^Licensee: Example/Licensee: Exbmple/' "$work/valid" >"$work/field-byte"
awk '/^Signature: / { c = substr($2, 1, 1); $2 = (c == "A" ? "B" : "A") substr($2, 2) } { print }' \
  "$work/valid" >"$work/signature-byte"
awk '/^Licensee: / { held = $0; next } { print } /^Licence: / { print held }' \
  "$work/valid" >"$work/swapped"
grep -v '^Signature: ' "$work/valid" >"$work/unsigned"
# A blank line inside the block.
sed 's/^Feature: export$/&\n/' "$work/valid" >"$work/blank-line"
# In an e-mail, with CR LF line ends and blanks an e-mail program adds.
{
  printf 'From: sales@example.com\r\nSubject: your licence\r\n\r\nHello,\r\n\r\n'
  sed 's/$/  \r/' "$work/valid"
  printf '\r\nRegards,\r\nSales\r\n'
} >"$work/email"
}

test_expect_success "setup: the machine's System Ids, keys, licences and altered copies" - <<\EOF
read_machine &&
check "the machine can be listed" 0 "${listed##*|}" &&
make_licences &&
check "altered copies differ" 5 "$(for f in field-byte signature-byte swapped unsigned email; do
  cmp -s "$work/valid" "$work/$f" || echo x; done | wc -l)"
EOF

day() { date -u -d "$1" +%s; }
in_force=$(day 2026-06-01T12:00:00Z)
issued=$(day 2026-01-10T00:00:00Z)

# The table: label, licence, key, product, now, flags, NETDIR, outcome.
# Natively the made-up tree is not the system's own, and Wine is not
# Windows (any user sets its adapters and name), so the cases that reach the
# machine pass SYSTEMID_LICENCE_ANY_SOURCE ("any").
any=any plain=plain
# Where the machine has no physical adapter (Wine lists none), the Id of
# entry 1 above is entry 0's, the computer name alone, which counts only
# when allowed.
[ "${first-}" != "${zero-}" ] || { any=$any,name && plain=name; }
while IFS='|' read -r label licence key product now flags machine_net outcome; do
  [ -n "$label" ] || continue
  [ "$machine_net" != net ] || machine_net=$net
  test_expect_success "$label" - <<\EOF
got=$(on "$machine_net" "$driver" check "$(file "$licence")" "$(file "$key")" "$product" \
  "$now" "$flags" | cut -f1) &&
check "$label" "$outcome" "${got%%|*}"
EOF
done <<CASES
valid|valid|public.pem|Test Product|$in_force|$any|net|0
valid at the system's clock (made today)|valid|public.pem|Test Product|now|$any|net|$(
  [ "$(date -u +%s)" -le "$(day 2026-12-31T23:59:59Z)" ] && echo 0 || echo 2)
the last adapter's Id|last|public.pem|Test Product|$in_force|$any|net|0
another computer|other|public.pem|Test Product|$in_force|$any|net|1
lower case, trailing dash lost|sloppy|public.pem|Test Product|$in_force|$any|net|0
second of two Ids matches|second|public.pem|Test Product|$in_force|$any|net|0
last second of Expires|valid|public.pem|Test Product|$(day 2026-12-31T23:59:59Z)|$any|net|0
the day after Expires|valid|public.pem|Test Product|$(day 2027-01-01T00:00:00Z)|$any|net|2
a second before Not-Before|later|public.pem|Test Product|$(day 2026-02-28T23:59:59Z)|$any|net|3
first second of Not-Before|later|public.pem|Test Product|$(day 2026-03-01T00:00:00Z)|$any|net|0
other product|valid|public.pem|Other Product|$in_force|$any|net|4
product with a trailing blank|valid|public.pem|Test Product |$in_force|$any|net|0
product in other case|valid|public.pem|test product|$in_force|$any|net|4
a byte of a field changed|field-byte|public.pem|Test Product|$in_force|$any|net|5
a byte of the signature changed|signature-byte|public.pem|Test Product|$in_force|$any|net|5
two fields swapped|swapped|public.pem|Test Product|$in_force|$any|net|5
another vendor's key|valid|vendor2-public.pem|Test Product|$in_force|$any|net|5
unsigned|unsigned|public.pem|Test Product|$in_force|$any|net|5
a blank line inside|blank-line|public.pem|Test Product|$in_force|$any|net|6
not a key|valid|garbage.pem|Test Product|$in_force|$any|net|7
in an e-mail with CR LF|email|public.pem|Test Product|$in_force|$any|net|0
clock a week before Issued|valid|public.pem|Test Product|$((issued - 7 * 86400))|$any|net|10
clock a day and a second before Issued|valid|public.pem|Test Product|$((issued - 86401))|$any|net|10
clock exactly a day before Issued|valid|public.pem|Test Product|$((issued - 86400))|$any|net|0
the computer name alone, allowed|name-only|public.pem|Test Product|$in_force|$any,name|net|0
the computer name alone, not allowed|name-only|public.pem|Test Product|$in_force|${any%,name}|net|1
the computer name and an adapter|name-first|public.pem|Test Product|$in_force|${any%,name}|net|$(
  [ "$first" != "$zero" ] && echo 0 || echo 1)
a flag this library does not know|valid|public.pem|Test Product|$in_force|$any,4|net|14
the highest flag bit|valid|public.pem|Test Product|$in_force|$any,0x80000000|net|14
over 64 KiB|oversize|public.pem|Test Product|$in_force|$any|net|6
without ANY_SOURCE (a made-up tree, or Wine)|valid|public.pem|Test Product|$in_force|$plain|net|9
CASES

# Without ANY_SOURCE the reason says what was not the system's own (Wine
# under Wine, natively the made-up tree over /sys/class/net) and asks for no
# Ids to send, which would be made up.
if [ -n "$runner" ]; then
  untrusted_by="The program runs under Wine, where any user sets the network adapters and the computer name."
else
  untrusted_by="The network adapters were read from files that are not the kernel's own (/sys/class/net is not sysfs, or was mounted over the system's own)."
fi
test_expect_success "without ANY_SOURCE: the reason names what was untrusted, and no Ids" - <<\EOF
got=$(on "$net" "$driver" open "$(file valid)" "$(file public.pem)" "Test Product" "$in_force" 0 \
  "$plain") &&
reason=${got%|*} &&
check "untrusted: the outcome" 9 "$(printf '%s\n' "$reason" | head -n 1 | cut -f1)" &&
check "untrusted: the reason says" yes \
  "$(printf '%s\n' "$reason" | grep -q -x -F -e "$untrusted_by" && echo yes)" &&
check_empty "untrusted: no Ids asked for" "$(printf '%s\n' "$reason" | grep -e 'System Ids' -e "$first")"
EOF

# The fields of a licence, once its signature verifies.
while IFS='|' read -r label licence name index result; do
  [ -n "$label" ] || continue
  test_expect_success "field: $label" - <<\EOF
got=$(on "$net" "$driver" field "$(file "$licence")" "$(file public.pem)" "$name" "$index") &&
check "field: $label" "$result" "${got%|*}"
EOF
done <<CASES
first Feature|valid|Feature|0|6${t}export
second Feature|valid|Feature|1|5${t}batch
past the last Feature|valid|Feature|2|-1$t
Licensee|valid|Licensee|0|12${t}Example GmbH
no such field|valid|Not-Before|0|-1$t
altered licence|field-byte|Feature|0|-3$t
unsigned licence|unsigned|Feature|0|-3$t
over 64 KiB|oversize|Feature|0|-3$t
CASES

# The machine cannot be read: nothing is valid, nothing is "another computer".
unreadable() {
  _label=$1 _net=$2
  shift 2
  for _licence in valid other; do
    got=$(on "$_net" "$@" "$driver" check "$(file $_licence)" "$(file public.pem)" \
      "Test Product" "$in_force" "$any" | cut -f1)
    check "$_label: $_licence" 8 "${got%%|*}" || return 1
  done
  # The machine is read last: a licence refused before is refused as ever.
  got=$(on "$_net" "$@" "$driver" check "$(file valid)" "$(file public.pem)" \
    "Test Product" "$(day 2027-01-01T00:00:00Z)" "$any" | cut -f1)
  check "$_label: expired first" 2 "${got%%|*}"
}
if [ -z "$runner" ]; then
  test_expect_success 'no sysfs: nothing valid, nothing another computer, a refusal before it as ever' \
    'unreadable "no sysfs" none'
  # Part-way: the listing opens, then reading an adapter's files runs out of
  # descriptors (one more than the lowest free one allowed; the folder takes
  # that one).
  # (Not with the sanitizers, whose runtime needs descriptors too.)
  if [ -z "${SYSID_SANITIZED-}" ]; then
    test_expect_success 'out of descriptors part-way: nothing valid, nothing another computer' - <<\EOF
unreadable "out of descriptors part-way" "$net" sh -c '
  n=0
  while [ -e "/proc/$$/fd/$n" ]; do n=$((n + 1)); done
  ulimit -n $((n + 1)) && exec "$@"' sh
EOF
  fi
else
  # The query fails: Wine without its scripting objects.
  WINEDLLOVERRIDES=wbemdisp=d
  export WINEDLLOVERRIDES
  test_expect_success 'no scripting objects: nothing valid, nothing another computer' \
    'unreadable "no scripting objects" "$net"'
  unset WINEDLLOVERRIDES
fi
test_done
