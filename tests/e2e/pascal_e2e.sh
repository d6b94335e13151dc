#!/bin/sh
# The Pascal unit (bindings/pascal/SystemId.pas), compiled with Free Pascal in
# Delphi mode against the library of this build, against systemid on the same
# made-up machines (root only): the System Ids, find and compose must agree
# with systemid's, and licences made here with openssl must get their
# outcomes and fields through the unit, and through its licence object
# (TSystemIdLicence: opened, and loaded from each place it looks in). The
# vendor's Pascal example (licence_check.dpr) is built as a vendor builds
# it, a copy with a vendor_key.inc of a fresh key, and run against one table
# of licences and places.
# Usage: pascal_e2e.sh PATH-TO-bindings/pascal PATH-TO-libsystemid.so.1 PATH-TO-systemid
#                      [PATH-TO-fail_alloc.so]
# (with the shim, the example is run with no memory to spare too).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/lib.sh"
unit=$(realpath "$1")
library=$(realpath "$2")
systemid=$(realpath "$3")
shim=${4:+$(realpath "$4")}
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'

# The programs are linked against this build's libsystemid.so.1 (found by
# the linker through a folder holding its link-time name).
# compile SOURCE OUT-DIR OPTION...: fpc in Delphi mode, every warning an
# error, the unit from $unit.
compile() {
  _source=$1 _out=$2
  shift 2
  mkdir -p "$_out"
  fpc -Mdelphi -vw -Sew "$@" -FE"$_out" -FU"$_out" -Fu"$unit" -Fl"$work/lib" "$_source" \
    >"$_out/fpc.log" 2>&1
  _status=$?
  check "fpc -Mdelphi $* compiles $(basename "$_source") without warnings" 0 "$_status"
  [ "$_status" -eq 0 ] || cat "$_out/fpc.log"
  return "$_status"
}
driver=$work/bin/systemid_driver

LD_LIBRARY_PATH=$work/lib
export LD_LIBRARY_PATH
test_expect_success "setup: the driver compiles against this build's libsystemid.so.1" - <<\EOF
mkdir -p "$work/lib" "$work/bin" &&
ln -s "$library" "$work/lib/libsystemid.so.1" &&
ln -s "$library" "$work/lib/libsystemid.so" &&
compile "$here/../pascal/systemid_driver.pas" "$work/bin"
EOF
# The outcomes against their one table (sysid/licence/outcomes.h): every
# X(enumerator, value, NAME, "sentence") line, in order, is an outcome of
# the unit of that value, named slo and NAME in camel case (NOT_YET_VALID:
# sloNotYetValid), whose text is the sentence.
test_expect_success "the unit's outcomes are the table's: values, names and sentences" - <<\EOF
table=$here/../../sysid/licence/outcomes.h &&
expected=$(sed -n 's/^ *X( *k[A-Za-z]* *, *\([0-9]*\) *, *\([A-Z_]*\) *, *"\(.*\)") *\\\{0,1\}$/\1\t\2\t\3/p' "$table" |
  awk -F'\t' '{ n = split(tolower($2), w, "_"); name = "slo"
    for (i = 1; i <= n; i++) name = name toupper(substr(w[i], 1, 1)) substr(w[i], 2)
    gsub(/\\"/, "\"", $3); printf "%s\t%s\t%s\n", $1, name, $3 }') &&
check "the outcomes' table has its lines" 16 "$(printf '%s\n' "$expected" | grep -c .)" &&
check "the unit's outcomes are the table's: values, names and sentences" "$expected" \
  "$("$driver" outcomes)"
EOF
test_expect_success "the driver links libsystemid.so.1 and gives systemid's version" - <<\EOF
check "the driver links libsystemid.so.1" "libsystemid.so.1" \
  "$(readelf -d "$driver" | sed -n 's/.*(NEEDED).*\[\(libsystemid[^]]*\)\].*/\1/p')" &&
check "version as systemid's" "$("$systemid" --version)" "$("$driver" version)"
EOF

# The options record as the C compiler lays out systemid_licence_options:
# its size (the library reads only the fields a size covers) and each
# field's offset.
test_expect_success cc "the options record is laid out as C's struct" - <<\EOF
cat >"$work/layout.c" <<'C_SOURCE' &&
#include <stddef.h>
#include <stdio.h>
#include "systemid.h"
#define AT(field) (unsigned)offsetof(systemid_licence_options, field)
int main(void) {
  printf("%u %u %u %u %u %u %u %u %u %u %u\n", (unsigned)sizeof(systemid_licence_options),
         AT(size), AT(product), AT(now), AT(release_date), AT(flags), AT(padding),
         AT(revocations), AT(reserved), AT(folder), AT(program_folder));
  return 0;
}
C_SOURCE
cc -I"$here/../../libsystemid" -o "$work/layout" "$work/layout.c" &&
check "the options record is laid out as C's struct" "$("$work/layout")" "$("$driver" layout)"
EOF

# The example's vendor_key.inc as shipped: a P-256 public key and no private
# one; the example builds with it as it is.
test_expect_success "the shipped vendor_key.inc: a P-256 public key and no private one; the example builds with it" - <<\EOF
check "the shipped vendor_key.inc holds a P-256 public key" yes \
  "$(sed -n "s/^ *'\([^']*\)'#10.*/\1/p" "$unit/vendor_key.inc" |
    openssl pkey -pubin -noout -text 2>/dev/null | grep -q -e 'P-256' -e prime256v1 && echo yes)" &&
check_empty "the shipped vendor_key.inc holds no private key" \
  "$(grep -e 'PRIVATE KEY' -e 'BEGIN EC' "$unit/vendor_key.inc")" &&
compile "$unit/licence_check.dpr" "$work/shipped"
EOF
test_require NAMESPACES

# Keys and licences, in UTF-8 (the licensee and product are not ASCII).
python=/usr/bin/python3
make="$python $here/make_licence.py"
test_expect_success 'setup: the vendor key and another one' - <<\EOF
mkdir "$work/vendor" "$work/other" &&
{ $make key "$work/vendor" && $make key "$work/other"
  check "keys made" 0 "$?"; }
EOF
product="Quorvane Designer Édition"
licensee="Müller & Söhne, Köln"
# licence FILE KEY ISSUED SYSTEM-ID [FIELD...]
licence() {
  _file=$1 _key=$2 _issued=$3 _id=$4
  shift 4
  $make licence "$work/$_key/private.pem" "Product: $product" "Licensee: $licensee" \
    "Issued: $_issued" "$@" "System-Id: $_id" >"$work/$_file"
}
at_2027=1798761600  # 2027-01-01T00:00:00Z
other_machine=0000-0000-0000-5A5A-5A5A

# run NETDIR PROGRAM ARGS...: stdout|exit code, on host srv1.
run() {
  _net=$1
  shift
  _out=$(machine srv1.corp.example "$_net" "$@" 2>/dev/null)
  printf '%s|%s' "$_out" "$?"
}

# compare LABEL NETDIR: the unit against systemid on one machine.
compare() {
  _label=$1 _net=$2
  _listed=$(machine srv1.corp.example "$_net" "$systemid" --list 2>/dev/null)
  if [ $? -eq 2 ]; then
    _ids=$(run "$_net" "$driver" ids)
    check "$_label: ids unreadable" "unreadable: |2" "$(printf '%s' "$_ids" | sed 's/: .*|/: |/')" || return 1
    check "$_label: ids gives the cause" yes "$([ ${#_ids} -gt 20 ] && echo yes)" || return 1
    check "$_label: find unreadable" 2 "$(run "$_net" "$driver" find "$other_machine" | sed 's/.*|//')" || return 1
    # The cause of the very reading that failed, as ids gives it.
    check "$_label: find gives the cause" "$_ids" "$(run "$_net" "$driver" find "$other_machine")" || return 1
    check "$_label: compose" "SystemIdInvalid|0" "$(run "$_net" "$driver" compose 0)" || return 1
    _here=$other_machine
    _any=1
    _valid="8 sloAdaptersUnreadable"
    _elsewhere="8 sloAdaptersUnreadable"
  else
    check "$_label: ids as systemid --list" "$(printf '%s\n' "$_listed" | cut -f3)|0" \
      "$(run "$_net" "$driver" ids)" || return 1
    _count=$(printf '%s\n' "$_listed" | wc -l)
    for _index in $(seq -1 "$_count"); do
      check "$_label: compose $_index" "$(run "$_net" "$systemid" --adapter "$_index" | sed 's/|[0-9]*$//')|0" \
        "$(run "$_net" "$driver" compose "$_index")" || return 1
    done
    _ids=$(printf '%s\n' "$_listed" | cut -f3)
    for _id in $_ids $(printf '%s\n' "$_ids" | tr 'A-F' 'a-f' | sed 's/-$//') "$other_machine" SystemIdInvalid; do
      _entry=$(run "$_net" "$systemid" --check "$_id" | cut -d'|' -f1)
      check "$_label: find $_id" "${_entry:--1}|0" "$(run "$_net" "$driver" find "$_id")" || return 1
    done
    # White space around an Id, inside it, a character that is no digit,
    # the dashes left out, and no digit at all.
    _one=$(printf '%s\n' "$_ids" | awk 'NR <= 2 { id = $0 } END { print id }')
    while IFS= read -r _id; do
      _entry=$(run "$_net" "$systemid" --check "$_id" | cut -d'|' -f1)
      check "$_label: find \"$_id\"" "${_entry:--1}|0" "$(run "$_net" "$driver" find "$_id")" || return 1
    done <<CASES
 $_one 
$(printf '\t%s\n' "$_one")
$(printf '%s' "$_one" | sed 's/-/ /')
$(printf '%s' "$_one" | sed 's/^./&x/')
$(printf '%s' "$_one" | tr -d -)
--
CASES
    # The last adapter with an address, else entry 0.
    _here=$(printf '%s\n' "$_listed" | awk -F'\t' 'NR == 1 || $2 != "" { id = $3 } END { print id }')
    # Without a physical adapter that is the computer name alone, which
    # counts only when allowed.
    _any=1
    [ "$_here" != "$(printf '%s\n' "$_ids" | head -n 1)" ] || _any=3
    _valid="0 sloValid"
    _elsewhere="1 sloNotThisComputer"
  fi

  licence here vendor 2026-01-01 "$_here"
  licence elsewhere vendor 2026-01-01 "$other_machine"
  licence other-key other 2026-01-01 "$_here"
  licence expired vendor 2026-01-01 "$_here" "Expires: 2026-12-31"
  licence not-yet vendor 2026-01-01 "$_here" "Not-Before: 2027-02-01"
  licence issued-later vendor 2027-03-01 "$_here"
  sed 's/Köln/Koln/' "$work/here" >"$work/altered"
  { head -c 65536 /dev/zero | tr '\0' x && echo && cat "$work/here"; } >"$work/oversize"
  # licence file | product | now | flags | outcome
  while IFS='|' read -r _file _product _now _flags _outcome; do
    check "$_label: $_file for \"$_product\" at $_now, flags $_flags" "$_outcome|0" \
      "$(run "$_net" "$driver" check "$work/$_file" "$work/vendor/public.pem" "$_product" "$_now" "$_flags")" || return 1
  done <<CASES
here|$product|-1|$_any|$_valid
here|$product|$at_2027|$_any|$_valid
elsewhere|$product|-1|$_any|$_elsewhere
other-key|$product|-1|$_any|5 sloBadSignature
altered|$product|-1|$_any|5 sloBadSignature
here|Quorvane Designer|-1|$_any|4 sloOtherProduct
expired|$product|$at_2027|$_any|2 sloExpired
not-yet|$product|$at_2027|$_any|3 sloNotYetValid
issued-later|$product|$at_2027|$_any|10 sloClockBehind
here|$product|-1|$((_any | 4))|14 sloUnknownFlags
oversize|$product|-1|$_any|6 sloMalformed
CASES
  if [ "$_any" = 3 ]; then
    check "$_label: the computer name alone, not allowed" "1 sloNotThisComputer|0" \
      "$(run "$_net" "$driver" check "$work/here" "$work/vendor/public.pem" "$product" -1 1)" || return 1
  fi
  if [ "$_valid" = "0 sloValid" ]; then
    # A made-up adapter tree is no kernel's: only the flag accepts it.
    check "$_label: here without the flag" "9 sloUntrustedMachine|0" \
      "$(run "$_net" "$driver" check "$work/here" "$work/vendor/public.pem" "$product" -1 0)" || return 1
  fi
  check "$_label: a text that is no key" "7 sloBadKey|0" \
    "$(run "$_net" "$driver" check "$work/here" "$work/here" "$product" -1 1)" || return 1

  # field name | index | key | answer
  while IFS='|' read -r _name _index _key _answer _code; do
    check "$_label: field $_name $_index with the $_key key" "$_answer|$_code" \
      "$(run "$_net" "$driver" field "$work/here" "$work/$_key/public.pem" "$_name" "$_index")" || return 1
  done <<CASES
Licensee|0|vendor|value: $licensee|0
Product|0|vendor|value: $product|0
System-Id|0|vendor|value: $_here|0
System-Id|1|vendor|none|0
Feature|0|vendor|none|0
Licensee|0|other|not verified|3
CASES
}

test_expect_success 'setup: machines with three adapters and with none physical' - <<\EOF
adapter "$work/three" lo 1 00:00:00:00:00:00 no &&
adapter "$work/three" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
adapter "$work/three" wlp2s0 3 aa:bb:cc:dd:ee:ff yes &&
adapter "$work/three" usb0 4 "" yes &&
adapter "$work/virtual" lo 1 00:00:00:00:00:00 no
EOF
test_expect_success 'the unit agrees with systemid: three adapters' 'compare "three adapters" "$work/three"'
test_expect_success 'the unit agrees with systemid: no physical adapter' 'compare "no physical adapter" "$work/virtual"'
test_expect_success 'the unit agrees with systemid: no sysfs' 'compare "no sysfs" none'

# --- The licence as an object (TSystemIdLicence), on a machine with two
# adapters, both with an address (an adapter without one gives the Id of
# the computer name alone too, and matches as that adapter's entry). Its
# Ids: entry 0 (the computer name alone) and the last adapter, entry 2, so
# that the matched entry tells.
net=$work/two
release=1796083200         # 2026-12-01T00:00:00Z
before_release=1768435200  # 2026-01-15T00:00:00Z
# The places a licence is loaded from: beside the program (the driver),
# the user's folder under $XDG_CONFIG_HOME, and a file named by a variable.
test_expect_success 'setup: a machine with two adapters, licences for the object, in each place' - <<\EOF
adapter "$net" lo 1 00:00:00:00:00:00 no &&
adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
adapter "$net" wlp2s0 3 aa:bb:cc:dd:ee:ff yes &&
listed=$(machine srv1.corp.example "$net" "$systemid" --list 2>/dev/null) &&
name_alone=$(printf '%s\n' "$listed" | head -n 1 | cut -f3) &&
adapter_id=$(printf '%s\n' "$listed" | awk -F'\t' 'NR > 1 && $2 != "" { id = $3 } END { print id }') &&
adapter_entry=$(run "$net" "$systemid" --check "$adapter_id" | cut -d'|' -f1) &&
check "the last adapter is entry 2" 2 "$adapter_entry" &&
licence obj-valid vendor 2026-01-01 "$adapter_id" "Feature: export" "Feature: batch" &&
licence obj-name vendor 2026-01-01 "$name_alone" &&
licence obj-updates vendor 2026-01-01 "$adapter_id" "Updates-Until: 2026-06-30" &&
licence obj-expired vendor 2026-01-01 "$adapter_id" "Expires: 2026-12-31" &&
licence obj-other-key other 2026-01-01 "$adapter_id" &&
# Line 3 is the Licensee line: its ": " taken out.
sed '3s/: / /' "$work/obj-valid" >"$work/obj-malformed" &&
mkdir -p "$XDG_CONFIG_HOME/systemid" &&
cp "$work/obj-valid" "$work/bin/beside.licence" &&
cp "$work/obj-valid" "$XDG_CONFIG_HOME/systemid/in-config.licence"
EOF
variable=SYSID_PASCAL_E2E_LICENCE

# account VALUE COMMAND...: runs COMMAND on the machine with two adapters,
# the variable set to VALUE ("-": not set); its output in $work/account.out,
# its exit status in $work/account.status.
account() {
  _value=$1
  shift
  if [ "$_value" = - ]; then
    machine srv1.corp.example "$net" env -u "$variable" "$@" >"$work/account.out" 2>/dev/null
  else
    machine srv1.corp.example "$net" env "$variable=$_value" "$@" >"$work/account.out" 2>/dev/null
  fi
  echo $? >"$work/account.status"
}
# says LABEL TEXT NEEDLES: TEXT holds each of NEEDLES (";" between them).
says() {
  _old_ifs=$IFS
  IFS=';'
  set -f
  for _needle in $3; do
    IFS=$_old_ifs
    check "$1: the reason says \"$_needle\"" yes \
      "$(printf '%s\n' "$2" | grep -q -F -e "$_needle" && echo yes)" ||
      { set +f; IFS=$_old_ifs; return 1; }
  done
  set +f
  IFS=$_old_ifs
}
# The object's account, its reason left out, one line, and the exit status.
summary() {
  printf '%s|%s' "$(sed '/^reason:$/,$d' "$work/account.out" | tr '\n' ';' | sed 's/;$//')" \
    "$(cat "$work/account.status")"
}
# Its reason alone.
reason() { sed '1,/^reason:$/d' "$work/account.out"; }

# label | open a file of $work, or load a file name | the variable's value |
# now | release date | flags | outcome | matched entry | verified | path |
# Licensee | Feature values | what the reason says (";" between texts)
while IFS='|' read -r _label _how _target _value _now _release _flags _outcome _entry _verified \
  _path _licensee _features _says; do
  test_expect_success "object: $_label" '
  if [ "$_how" = open ]; then
    account "$_value" "$driver" open "$work/$_target" "$work/vendor/public.pem" "$product" \
      "$_now" "$_release" "$_flags"
  else
    account "$_value" "$driver" load "$_target" "$variable" "$work/vendor/public.pem" "$product" \
      "$_now" "$_release" "$_flags"
  fi &&
  check "object: $_label" \
    "outcome: $_outcome;entry: $_entry;verified: $_verified;path: $_path;licensee: $_licensee;features: $_features|0" \
    "$(summary)" &&
  _reason=$(reason) &&
  check "object: $_label: a reason is given" yes "$([ -n "$_reason" ] && echo yes)" &&
  says "object: $_label" "$_reason" "$_says"'
done <<CASES
open, for this computer|open|obj-valid|-|-1|0|1|0 sloValid|$adapter_entry|yes||$licensee|export batch|
open, released before Updates-Until|open|obj-updates|-|-1|$before_release|1|0 sloValid|$adapter_entry|yes||$licensee|none|
open, no release date given|open|obj-updates|-|-1|0|1|0 sloValid|$adapter_entry|yes||$licensee|none|
open, released after Updates-Until|open|obj-updates|-|-1|$release|1|12 sloUpdatesEnded|-1|yes||$licensee|none|2026-06-30;sales team to renew
open, the computer name alone, not allowed|open|obj-name|-|-1|0|1|1 sloNotThisComputer|-1|yes||$licensee|none|$name_alone;$adapter_id
open, the computer name alone, allowed|open|obj-name|-|-1|0|3|0 sloValid|0|yes||$licensee|none|
open, expired: its fields are still given|open|obj-expired|-|$at_2027|0|1|2 sloExpired|-1|yes||$licensee|none|2026-12-31;sales team to renew
open, signed with another key|open|obj-other-key|-|-1|0|1|5 sloBadSignature|-1|no||not verified|not verified|$adapter_id
open, a malformed line|open|obj-malformed|-|-1|0|1|6 sloMalformed|-1|no||not verified|not verified|line 3: 
open, an unknown flag|open|obj-valid|-|-1|0|5|14 sloUnknownFlags|-1|no||not verified|not verified|
load, the file the variable names|load|none-here.licence|$work/obj-valid|-1|0|1|0 sloValid|$adapter_entry|yes|$work/obj-valid|$licensee|export batch|
load, beside the program|load|beside.licence|-|-1|0|1|0 sloValid|$adapter_entry|yes|$work/bin/beside.licence|$licensee|export batch|
load, from XDG_CONFIG_HOME/systemid|load|in-config.licence|-|-1|0|1|0 sloValid|$adapter_entry|yes|$XDG_CONFIG_HOME/systemid/in-config.licence|$licensee|export batch|
load, a valid one after one that is not|load|in-config.licence|$work/obj-other-key|-1|0|1|0 sloValid|$adapter_entry|yes|$XDG_CONFIG_HOME/systemid/in-config.licence|$licensee|export batch|
load, none valid: the first found|load|none-here.licence|$work/obj-other-key|-1|0|1|5 sloBadSignature|-1|no|$work/obj-other-key|not verified|not verified|
load, released after Updates-Until|load|none-here.licence|$work/obj-updates|-1|$release|1|12 sloUpdatesEnded|-1|yes|$work/obj-updates|$licensee|none|2026-06-30
load, a malformed line|load|none-here.licence|$work/obj-malformed|-1|0|1|6 sloMalformed|-1|no|$work/obj-malformed|not verified|not verified|line 3: 
load, no file anywhere|load|none-here.licence|-|-1|0|1|13 sloNotFound|-1|no||not verified|not verified|$work/bin/none-here.licence;$XDG_CONFIG_HOME/systemid/none-here.licence;/etc/systemid/none-here.licence
load, a name with a folder|load|../obj-valid|-|-1|0|1|13 sloNotFound|-1|no||not verified|not verified|
CASES

# The vendor's own folder (Load's Folder): the file in
# $XDG_CONFIG_HOME/FOLDER/ is found, the one in the shared systemid/ is not,
# and a folder name that is none is refused with the reason.
test_expect_success "object: load with the vendor's own folder" - <<\EOF
mkdir -p "$XDG_CONFIG_HOME/pascal-vendor" &&
cp "$work/obj-valid" "$XDG_CONFIG_HOME/pascal-vendor/own.licence" &&
account - "$driver" load own.licence "$variable" "$work/vendor/public.pem" "$product" -1 0 1 - \
  pascal-vendor &&
check "the vendor's folder: found there" \
  "outcome: 0 sloValid;path: $XDG_CONFIG_HOME/pascal-vendor/own.licence|0" \
  "$(summary | sed "s/;entry: [^;]*//; s/;verified: [^;]*//; s/;licensee: .*|/|/")" &&
account - "$driver" load in-config.licence "$variable" "$work/vendor/public.pem" "$product" -1 0 1 \
  - pascal-vendor &&
check "the vendor's folder: the shared folder not looked in" "outcome: 13 sloNotFound" \
  "$(summary | sed 's/;.*//')" &&
says "the vendor's folder" "$(reason)" \
  "$XDG_CONFIG_HOME/pascal-vendor/in-config.licence (this user's licence folder): no such file;/etc/pascal-vendor/in-config.licence (this computer's licence folder)" &&
account - "$driver" load in-config.licence "$variable" "$work/vendor/public.pem" "$product" -1 0 1 \
  - ../systemid &&
check "a folder name with a separator: not found" "outcome: 13 sloNotFound" \
  "$(summary | sed 's/;.*//')" &&
says "a folder name with a separator" "$(reason)" "must be a plain folder name"
EOF

# --- The vendor's revocation list, given to the object (Revocations) and to
# LicenceCheck: a licence it names is sloRevoked with it and holds without
# it; a list altered, or signed with a key the ring lacks, is sloTampered.
test_expect_success "setup: a licence with a number, the vendor's list revoking it, faulty lists" - <<\EOF
licence obj-revoked vendor 2026-01-01 "$adapter_id" "Licence: P-0001" &&
vendor_id=$(key_id "$work/vendor") && other_id=$(key_id "$work/other") &&
$make revocations "$work/vendor/private.pem" "Issued: 2026-05-01" "Sequence: 1" \
  "Revoked: P-0001; superseded by P-0002" "Key-Id: $vendor_id" >"$work/list" &&
sed 's/^Sequence: 1$/Sequence: 2/' "$work/list" >"$work/list-edited" &&
$make revocations "$work/other/private.pem" "Issued: 2026-05-01" "Sequence: 1" \
  "Revoked: P-0001" "Key-Id: $other_id" >"$work/list-other-key"
EOF
# label | open a file of $work, or load it through the variable | the
# list, a file of $work ("-": none) | outcome | verified | Licensee | what
# the reason says (";" between texts)
while IFS='|' read -r _label _how _target _list _outcome _verified _licensee _says; do
  test_expect_success "object: $_label" '
  set -- &&
  if [ "$_list" != - ]; then set -- "$work/$_list"; fi &&
  if [ "$_how" = open ]; then
    account - "$driver" open "$work/$_target" "$work/vendor/public.pem" "$product" -1 0 1 "$@"
  else
    account "$work/$_target" "$driver" load none-here.licence "$variable" \
      "$work/vendor/public.pem" "$product" -1 0 1 "$@"
  fi &&
  check "object: $_label" "outcome: $_outcome;verified: $_verified;licensee: $_licensee|0" \
    "$(summary | sed "s/;entry: [^;]*//; s/;path: [^;]*//; s/;features: [^;|]*//")" &&
  says "object: $_label" "$(reason)" "$_says"'
done <<CASES
open, revoked, with the list|open|obj-revoked|list|15 sloRevoked|yes|$licensee|Licence P-0001 is on the vendor's revocation list of 2026-05-01.;It was superseded by licence P-0002: use that licence instead.
open, revoked, without the list|open|obj-revoked|-|0 sloValid|yes|$licensee|
load, revoked, with the list|load|obj-revoked|list|15 sloRevoked|yes|$licensee|Licence P-0001 is on the vendor's revocation list
open, a licence the list does not name|open|obj-valid|list|0 sloValid|yes|$licensee|
open, the list edited by one byte|open|obj-revoked|list-edited|11 sloTampered|no|not verified|cannot be trusted: the signature does not verify with the key its Key-Id names
open, a list signed with a key the ring lacks|open|obj-valid|list-other-key|11 sloTampered|no|not verified|which this program does not hold
CASES
test_expect_success 'LicenceCheck with the list: sloRevoked; without it, sloValid; an edited list, sloTampered' - <<\EOF
for case in "list|15 sloRevoked" "-|0 sloValid" "list-edited|11 sloTampered"; do
  list=${case%%|*} &&
  set -- &&
  if [ "$list" != - ]; then set -- "$work/$list"; fi &&
  check "LicenceCheck, list $list" "${case#*|}|0" \
    "$(run "$net" "$driver" check "$work/obj-revoked" "$work/vendor/public.pem" "$product" -1 1 "$@")" ||
    return 1
done
EOF

# --- The example, built as a vendor builds it: a copy of licence_check.dpr
# beside a vendor_key.inc of the vendor's own key (here a fresh one), with
# the options given:
#   fpc -Mdelphi [-dANY_SOURCE] [-dALLOW_NAME_ONLY] -FuFOLDER-OF-SystemId.pas licence_check.dpr
# vendor_key_inc PUBLIC.pem: a vendor_key.inc with that key.
vendor_key_inc() {
  echo 'const'
  echo '  VendorPublicKey ='
  sed "s/.*/    '&'#10 +/; \$ s/ +\$/;/" "$1"
}
# build_example NAME OPTION...: the example in $work/example-NAME, with the
# driver beside it (its account of a load names the same program folder).
build_example() {
  _dir=$work/example-$1
  shift
  mkdir -p "$_dir"
  cp "$unit/licence_check.dpr" "$_dir/"
  vendor_key_inc "$work/example-key/public.pem" >"$_dir/vendor_key.inc"
  compile "$_dir/licence_check.dpr" "$_dir" "$@" || return 1
  cp "$driver" "$_dir/"
}
# ex_licence FILE FIELD...: a licence for the example, signed with its key.
ex_licence() {
  _file=$1
  shift
  $make licence "$work/example-key/private.pem" "$@" >"$work/$_file"
}
example_product="Product: System Id Example"
test_expect_success 'setup: the example built three ways with a fresh vendor key, licences for it' - <<\EOF
mkdir "$work/example-key" &&
$make key "$work/example-key" &&
build_example any -dANY_SOURCE &&
build_example name -dANY_SOURCE -dALLOW_NAME_ONLY &&
build_example plain &&
ex_licence ex-valid "$example_product" "Licensee: $licensee" "Issued: 2026-01-01" \
  "Feature: export" "Feature: batch" "System-Id: $adapter_id" &&
ex_licence ex-bare "$example_product" "Issued: 2026-01-01" "System-Id: $adapter_id" &&
ex_licence ex-name "$example_product" "Licensee: $licensee" "Issued: 2026-01-01" \
  "System-Id: $name_alone" &&
ex_licence ex-updates-ended "$example_product" "Licensee: $licensee" "Issued: 2026-01-01" \
  "Updates-Until: 2026-06-30" "System-Id: $adapter_id" &&
ex_licence ex-updates "$example_product" "Licensee: $licensee" "Issued: 2026-01-01" \
  "Updates-Until: 2027-06-30" "System-Id: $adapter_id" &&
ex_licence ex-other-product "Product: Quorvane Designer" "Issued: 2026-01-01" \
  "System-Id: $adapter_id" &&
sed '3s/: / /' "$work/ex-valid" >"$work/ex-malformed" &&
$make licence "$work/vendor/private.pem" "$example_product" "Issued: 2026-01-01" \
  "System-Id: $adapter_id" >"$work/ex-other-key"
EOF

# place PLACE LICENCE DIR: the example's licence file (LICENCE, a file of
# $work) put in PLACE: variable (named by SYSTEMID_EXAMPLE_LICENCE), beside
# (the program in DIR), config ($XDG_CONFIG_HOME/systemid-example, the
# example's own folder), none; the variable's value for it ("-": not set)
# and the file's path.
place() {
  rm -f "$3/example.licence" "$XDG_CONFIG_HOME/systemid-example/example.licence"
  case $1 in
    variable) placed_value=$work/$2 placed_path=$work/$2 ;;
    beside) cp "$work/$2" "$3/example.licence" && placed_value=- placed_path=$3/example.licence ;;
    config)
      mkdir -p "$XDG_CONFIG_HOME/systemid-example" &&
      cp "$work/$2" "$XDG_CONFIG_HOME/systemid-example/example.licence" &&
      placed_value=- placed_path=$XDG_CONFIG_HOME/systemid-example/example.licence ;;
    none) placed_value=- placed_path="" ;;
  esac
}
# run_example DIR NETDIR VALUE [ENV...]: the example's stdout|stderr|status
# with SYSTEMID_EXAMPLE_LICENCE set to VALUE ("-": not set).
run_example() {
  _dir=$1 _net=$2 _value=$3
  shift 3
  if [ "$_value" = - ]; then
    in_machine srv1.corp.example "$_net" env -u SYSTEMID_EXAMPLE_LICENCE "$@" "$_dir/licence_check"
  else
    in_machine srv1.corp.example "$_net" env SYSTEMID_EXAMPLE_LICENCE="$_value" "$@" \
      "$_dir/licence_check"
  fi
}

# label | build | machine | place | licence | outcome | first line | features |
# what the reason says
while IFS='|' read -r _label _build _machine _place _licence _outcome _first _features _says; do
  test_expect_success "example ($_build): $_label" '
  _dir=$work/example-$_build &&
  case $_build in any) _flags=1 ;; name) _flags=3 ;; *) _flags=0 ;; esac &&
  case $_machine in two) _net=$net ;; *) _net=none ;; esac &&
  place "$_place" "$_licence" "$_dir" &&
  _got=$(run_example "$_dir" "$_net" "$placed_value") &&
  # The driver beside it, loading as the example does, tells the outcome
  # and the reason.
  if [ "$placed_value" = - ]; then
    machine srv1.corp.example "$_net" env -u SYSTEMID_EXAMPLE_LICENCE "$_dir/systemid_driver" \
      load example.licence SYSTEMID_EXAMPLE_LICENCE "$work/example-key/public.pem" \
      "System Id Example" -1 "$release" "$_flags" - systemid-example >"$work/account.out" \
      2>/dev/null
  else
    machine srv1.corp.example "$_net" env SYSTEMID_EXAMPLE_LICENCE="$placed_value" \
      "$_dir/systemid_driver" load example.licence SYSTEMID_EXAMPLE_LICENCE \
      "$work/example-key/public.pem" "System Id Example" -1 "$release" "$_flags" - \
      systemid-example >"$work/account.out" 2>/dev/null
  fi &&
  check "example ($_build): $_label: the outcome" "outcome: $_outcome" \
    "$(head -n 1 "$work/account.out")" &&
  if [ "$_outcome" = "0 sloValid" ]; then
    check "example ($_build): $_label" "$_first
Licence file: $placed_path
Features: $_features||0" "$_got"
  else
    _reason=$(reason) &&
    check "example ($_build): $_label: the reason on stderr, exit status 1" "|$_reason|1" "$_got" &&
    says "example ($_build): $_label" "$_got" "$_says"
  fi'
done <<CASES
the file the variable names|any|two|variable|ex-valid|0 sloValid|Licensed to $licensee.|export batch|
beside the program, no Licensee, no Feature|any|two|beside|ex-bare|0 sloValid|Licensed.|none|
in the user's folder|any|two|config|ex-valid|0 sloValid|Licensed to $licensee.|export batch|
no licence file anywhere|any|two|none|-|13 sloNotFound|||$work/example-any/example.licence;$XDG_CONFIG_HOME/systemid-example/example.licence;/etc/systemid-example/example.licence
the computer name alone|any|two|variable|ex-name|1 sloNotThisComputer|||$adapter_id
the computer name alone, built with ALLOW_NAME_ONLY|name|two|variable|ex-name|0 sloValid|Licensed to $licensee.|none|
released after Updates-Until|any|two|variable|ex-updates-ended|12 sloUpdatesEnded|||2026-06-30
released before Updates-Until|any|two|variable|ex-updates|0 sloValid|Licensed to $licensee.|none|
a malformed line|any|two|beside|ex-malformed|6 sloMalformed|||line 3: 
another vendor's key|any|two|config|ex-other-key|5 sloBadSignature|||
another product|any|two|variable|ex-other-product|4 sloOtherProduct|||
a made-up tree, built without ANY_SOURCE|plain|two|variable|ex-valid|9 sloUntrustedMachine|||
no sysfs|any|none|variable|ex-valid|8 sloAdaptersUnreadable|||
CASES

# With no memory to spare (every allocation of the library refused by the
# preloaded shim, its count started by a unit added to the example as it
# is), the example says so and exits with status 2; with memory, the same
# build is licensed.
[ -z "$shim" ] || test_set_prereq FAIL_ALLOC
test_expect_success FAIL_ALLOC "example: out of memory, and licensed with memory" - <<\EOF
build_example armed -dANY_SOURCE -Fasysid_alloc_armed -Fu"$here/../pascal" &&
place variable ex-valid "$work/example-armed" &&
check "example with the shim, refusing nothing: licensed" "Licensed to $licensee.
Licence file: $work/ex-valid
Features: export batch||0" \
  "$(run_example "$work/example-armed" "$net" "$placed_value" LD_PRELOAD="$shim" \
    SYSID_FAIL_ALLOC=0)" &&
check "example with the shim refusing every allocation: out of memory" "|Out of memory.|2" \
  "$(run_example "$work/example-armed" "$net" "$placed_value" LD_PRELOAD="$shim" \
    SYSID_FAIL_ALLOC=1 SYSID_FAIL_ALLOC_MODE=from)"
EOF
test_done
