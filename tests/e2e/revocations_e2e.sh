#!/bin/sh
# The vendor's revocation list, through a C program that uses systemid.h
# alone (licence_driver open/load, the list in the options' revocations),
# with the library shared and static, and through the licence tool's verify
# --revocations; the same cases through systemid.dll under Wine. The lists
# are signed with openssl as the licence format page signs a licence: a
# revoked licence is REVOKED with the list and VALID without it; a list
# altered, malformed, too long or signed by a key the ring lacks is
# TAMPERED whatever the licence, the reason saying why.
# Usage: revocations_e2e.sh PATH-TO-systemid PATH-TO-licence_driver PATH-TO-licence_driver_static
#                           PATH-TO-systemid-licence                               (Linux)
#        revocations_e2e.sh --wine PATH-TO-wine-run.sh PATH-TO-systemid.exe PATH-TO-licence_driver.exe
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
test_require NAMESPACES,openssl,python3
systemid=$1
drivers=$2
tool=""
if [ -z "$runner" ]; then
  drivers="$2 $3"
  tool=$4
fi
doc=$here/../../docs/licence-format.md
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')

# The machine: natively a made-up one (host srv1, two physical adapters),
# under Wine Wine's own on host srv1.
if [ -z "$runner" ]; then
  net=$work/net
  adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes
  adapter "$net" enp2s0 3 00:1a:2b:3c:4d:60 yes
else
  net=/sys/class/net
fi

# on PROGRAM ARGS...: the program's stdout on host srv1, CRs removed, then
# "|" and its exit status.
on() {
  # shellcheck disable=SC2086
  _out=$(machine srv1 "$net" $runner "$@" 2>/dev/null)
  _code=$?
  printf '%s|%s' "$(printf '%s' "$_out" | tr -d '\r')" "$_code"
}

# tool ARGS...: the licence tool's stdout and stderr on host srv1, then "|"
# and its exit status.
tool() {
  _out=$(machine srv1 "$net" "$tool" "$@" 2>&1)
  _code=$?
  printf '%s|%s' "$_out" "$_code"
}

# A file as the program under test names it.
file() { if [ -z "$runner" ]; then echo "$work/$1"; else echo "Z:$work/$1"; fi; }

test_expect_success 'setup: the keys, licences for this machine, the lists and their faulty copies' - <<\EOF
listed=$(on "$systemid" --list) &&
check "the machine can be listed" 0 "${listed##*|}" &&
ids=$(printf '%s\n' "${listed%|*}" | awk -F"$t" '{ print $3 }') &&
first=$(printf '%s\n' "$ids" | sed -n 2p) &&
# Wine lists no physical adapter: then entry 0, allowed below.
{ [ -n "$first" ] || first=$(printf '%s\n' "$ids" | sed -n 1p); } &&
test -n "$first" &&
# Key A signs the licences and a list, key B (also in the ring) a list,
# key C (not in the ring) a list.
licence_keys "$work" "$doc" &&
for key in b c; do
  mkdir "$work/$key" && licence_keys "$work/$key" "$doc" || return 1
done &&
aid=$(key_id "$work") && bid=$(key_id "$work/b") && cid=$(key_id "$work/c") &&
cat "$work/public.pem" "$work/b/public.pem" >"$work/ring.pem" &&
issue "$work" revoked "Product: Test Product" "Licensee: Example GmbH" "Licence: T-0001" \
  "Issued: 2026-01-10" "System-Id: $first" "Key-Id: $aid" &&
issue "$work" renewal "Product: Test Product" "Licensee: Example GmbH" "Licence: T-0002" \
  "Supersedes: T-0001" "Issued: 2026-04-20" "System-Id: $first" "Key-Id: $aid" &&
issue "$work" refunded "Product: Test Product" "Licensee: Example GmbH" "Licence: T-0003" \
  "Issued: 2026-01-10" "Expires: 2026-02-28" "System-Id: $first" "Key-Id: $aid" &&
revoked='Revoked: T-0001; superseded by T-0002
Revoked: T-0003' &&
# shellcheck disable=SC2086
{
  IFS='
' &&
  revocation_list "$work" list "Issued: 2026-05-01" "Sequence: 2" $revoked "Key-Id: $aid" &&
  revocation_list "$work/b" list "Issued: 2026-05-01" "Sequence: 2" $revoked "Key-Id: $bid" &&
  revocation_list "$work/c" list "Issued: 2026-05-01" "Sequence: 2" $revoked "Key-Id: $cid" &&
  revocation_list "$work" malformed "Issued: 2026-05-01" "Sequence: 2" $revoked \
    "Revoked T-0004" "Key-Id: $aid" &&
  unset IFS
} &&
# One byte edited: T-0003 is revoked no longer, T-0004 instead.
sed 's/^Revoked: T-0003$/Revoked: T-0004/' "$work/list" >"$work/edited" &&
check "the edited list differs by one byte" 1 "$(cmp -l "$work/list" "$work/edited" | wc -l)" &&
# Over 1 MiB, the list at its end.
{ head -c 1048576 /dev/zero | tr '\0' x && echo && cat "$work/list"; } >"$work/oversize"
EOF

day() { date -u -d "$1" +%s; }
now=$(day 2026-06-01T12:00:00Z)
# Natively the made-up tree is not the system's own and Wine is not
# Windows, so every case passes SYSTEMID_LICENCE_ANY_SOURCE; under Wine the
# licence names the computer name alone.
any=any
[ -z "$runner" ] || any=any,name

# The table: label | licence | list ("-": none) | product | more option
# words | outcome | a line the reason holds. Each row is a test, with each
# driver.
for driver in $drivers; do
  build=$(basename "$driver")
  while IFS='|' read -r label licence list product words outcome reason; do
    [ -n "$label" ] || continue
    test_expect_success "$build: $label" - <<\EOF
if [ "$list" = - ]; then list_file=-; else list_file=$(file "$list"); fi &&
got=$(on "$driver" open "$(file "$licence")" "$(file ring.pem)" "$product" "$now" 0 \
  "$any$words" "$list_file") &&
check "$build: $label: the outcome" "$outcome" "$(printf '%s\n' "${got%|*}" | head -n 1 | cut -f1)" &&
check "$build: $label: the driver's exit status" 0 "${got##*|}" &&
if [ -n "$reason" ]; then
  # The line when the output holds it, else the whole output.
  check "$build: $label: the reason" "$reason" \
    "$(printf '%s\n' "${got%|*}" | grep -x -F -e "$reason" || printf '%s\n' "${got%|*}")"
fi
EOF
  done <<EOF
revoked, superseded: with the list|revoked|list|Test Product||15|Licence T-0001 is on the vendor's revocation list of 2026-05-01.
revoked, superseded: the licence to use instead|revoked|list|Test Product||15|It was superseded by licence T-0002: use that licence instead.
revoked: the same licence without the list|revoked|-|Test Product||0|
the licence that superseded it, with the list|renewal|list|Test Product||0|
revoked, not superseded (and expired): before the dates|refunded|list|Test Product||15|Write to the vendor's sales team, quoting the licence number.
revoked, for another product: before the product|revoked|list|Other Product||15|Licence T-0001 is on the vendor's revocation list of 2026-05-01.
a list signed by the ring's other key|revoked|b/list|Test Product||15|
one byte of the list edited|renewal|edited|Test Product||11|The vendor's revocation list that the program holds cannot be trusted: the signature does not verify with the key its Key-Id names, ${aid-}. Reinstall the program, or write to the vendor.
a list signed by a key the ring lacks|renewal|c/list|Test Product||11|The vendor's revocation list that the program holds cannot be trusted: the revocation list was signed with the key ${cid-}, which this program does not hold. Reinstall the program, or write to the vendor.
a list with a malformed line|renewal|malformed|Test Product||11|The vendor's revocation list that the program holds cannot be trusted: the revocation list is malformed: line 6: a line is not of the form "Name: value". Reinstall the program, or write to the vendor.
a list over 1 MiB, not read to its end|renewal|oversize|Test Product||11|The vendor's revocation list that the program holds cannot be trusted: the revocation list is malformed: the text is longer than 1024 KiB, which no revocation list is. Reinstall the program, or write to the vendor.
the 1.4 header's struct: its padding is never a list|revoked|-|Test Product|,v1.4|0|
a size that ends inside revocations|renewal|list|Test Product|,cut-list|14|
EOF
  # load: the list holds for the file found as for a text.
  test_expect_success "$build: load: the licence file found is checked against the list" - <<\EOF
got=$(LICENCE_FILE=$(file revoked) on "$driver" load example.licence LICENCE_FILE "$(file ring.pem)" \
  "Test Product" "$now" 0 "$any" "$(file list)") &&
check "$build: load with the list" "15${t}-1${t}12${t}Example GmbH${t}$(file revoked)" \
  "$(printf '%s\n' "${got%|*}" | head -n 1)"
EOF
done

# The licence tool's verify --revocations FILE (the Linux tool).
if [ -n "$tool" ]; then
  # The table: label | licence | --revocations FILE ("-": none) | exit
  # status | a line of its output (stdout, then stderr).
  while IFS='|' read -r label licence list code line; do
    [ -n "$label" ] || continue
    test_expect_success "verify: $label" - <<\EOF
set -- --key "$work/ring.pem" --product "Test Product" --now 2026-06-01 --any-source &&
if [ "$list" != - ]; then set -- "$@" --revocations "$work/$list"; fi &&
got=$(tool verify "$@" "$work/$licence") &&
check "verify: $label: the exit status" "$code" "${got##*|}" &&
check "verify: $label: the output" "$line" \
  "$(printf '%s\n' "${got%|*}" | grep -x -F -e "$line" || printf '%s\n' "${got%|*}")"
EOF
  done <<EOF
revoked, with the list|revoked|list|15|REVOKED: The licence was revoked by its vendor.
revoked: the licence to use instead|revoked|list|15|It was superseded by licence T-0002: use that licence instead.
revoked: the same licence without the list|revoked|-|0|VALID: The licence is valid on this computer.
the licence that superseded it, with the list|renewal|list|0|VALID: The licence is valid on this computer.
one byte of the list edited|renewal|edited|11|TAMPERED: The program's surroundings interfere with the licence check.
a list signed by a key the ring lacks|renewal|c/list|11|The vendor's revocation list that the program holds cannot be trusted: the revocation list was signed with the key ${cid-}, which this program does not hold. Reinstall the program, or write to the vendor.
a list with a malformed line|renewal|malformed|11|The vendor's revocation list that the program holds cannot be trusted: the revocation list is malformed: line 6: a line is not of the form "Name: value". Reinstall the program, or write to the vendor.
a list over 1 MiB, not read to its end|renewal|oversize|11|The vendor's revocation list that the program holds cannot be trusted: the revocation list is malformed: the text is longer than 1024 KiB, which no revocation list is. Reinstall the program, or write to the vendor.
a list file that is not there|renewal|missing|66|The revocation list "$work/missing" could not be read.
a folder for the list file|renewal|b|66|The revocation list "$work/b" is not a regular file (a folder, a FIFO or a device); it was not read.
EOF
  test_expect_success 'verify: --revocations given twice is a usage error' - <<\EOF
got=$(tool verify --key "$work/ring.pem" --product "Test Product" --any-source \
  --revocations "$work/list" --revocations "$work/list" "$work/renewal") &&
check "verify: --revocations twice" 64 "${got##*|}"
EOF
fi
test_done
