#!/bin/sh
# The Pascal unit (bindings/pascal/SystemId.pas), compiled with Free Pascal in
# Delphi mode against the library of this build, against systemid on the same
# made-up machines (root only): the System Ids, find and compose must agree
# with systemid's, and licences made here with openssl must get their
# outcomes and fields through the unit. The vendor's Pascal example is built
# and run too.
# Usage: pascal_e2e.sh PATH-TO-bindings/pascal PATH-TO-libsystemid.so.1 PATH-TO-systemid
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/lib.sh"
unit=$(realpath "$1")
library=$(realpath "$2")
systemid=$(realpath "$3")
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'

# Both programs, linked against this build's libsystemid.so.1 (found by the
# linker through a folder holding its link-time name).
mkdir -p "$work/lib" "$work/bin"
ln -s "$library" "$work/lib/libsystemid.so.1"
ln -s "$library" "$work/lib/libsystemid.so"
for source in "$here/../pascal/systemid_driver.pas" "$unit/licence_check.dpr"; do
  name=$(basename "$source")
  fpc -Mdelphi -vw -Sew -FE"$work/bin" -FU"$work/bin" -Fu"$unit" -Fl"$work/lib" "$source" \
    >"$work/fpc-$name.log" 2>&1
  status=$?
  check "fpc -Mdelphi compiles $name without warnings" 0 "$status"
  [ "$status" -eq 0 ] || { cat "$work/fpc-$name.log"; test_done; }
done
driver=$work/bin/systemid_driver
example=$work/bin/licence_check
LD_LIBRARY_PATH=$work/lib
export LD_LIBRARY_PATH
check "the driver links libsystemid.so.1" "libsystemid.so.1" \
  "$(readelf -d "$driver" | sed -n 's/.*(NEEDED).*\[\(libsystemid[^]]*\)\].*/\1/p')"
check "version as systemid's" "$("$systemid" --version)" "$("$driver" version)"
test_require NAMESPACES

# Keys and licences, in UTF-8 (the licensee and product are not ASCII).
python=/usr/bin/python3
make="$python $here/make_licence.py"
mkdir "$work/vendor" "$work/other"
$make key "$work/vendor" && $make key "$work/other"
check "keys made" 0 "$?"
[ "$h_failed" -eq 0 ] || test_done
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
    check "$_label: ids unreadable" "unreadable: |2" "$(printf '%s' "$_ids" | sed 's/: .*|/: |/')"
    check "$_label: ids gives the cause" yes "$([ ${#_ids} -gt 20 ] && echo yes)"
    check "$_label: find unreadable" 2 "$(run "$_net" "$driver" find "$other_machine" | sed 's/.*|//')"
    # The cause of the very reading that failed, as ids gives it.
    check "$_label: find gives the cause" "$_ids" "$(run "$_net" "$driver" find "$other_machine")"
    check "$_label: compose" "SystemIdInvalid|0" "$(run "$_net" "$driver" compose 0)"
    _here=$other_machine
    _any=1
    _valid="8 sloAdaptersUnreadable"
    _elsewhere="8 sloAdaptersUnreadable"
  else
    check "$_label: ids as systemid --list" "$(printf '%s\n' "$_listed" | cut -f3)|0" \
      "$(run "$_net" "$driver" ids)"
    _count=$(printf '%s\n' "$_listed" | wc -l)
    for _index in $(seq -1 "$_count"); do
      check "$_label: compose $_index" "$(run "$_net" "$systemid" --adapter "$_index" | sed 's/|[0-9]*$//')|0" \
        "$(run "$_net" "$driver" compose "$_index")"
    done
    _ids=$(printf '%s\n' "$_listed" | cut -f3)
    for _id in $_ids $(printf '%s\n' "$_ids" | tr 'A-F' 'a-f' | sed 's/-$//') "$other_machine" SystemIdInvalid; do
      _entry=$(run "$_net" "$systemid" --check "$_id" | cut -d'|' -f1)
      check "$_label: find $_id" "${_entry:--1}|0" "$(run "$_net" "$driver" find "$_id")"
    done
    # White space around an Id, inside it, a character that is no digit,
    # the dashes left out, and no digit at all.
    _one=$(printf '%s\n' "$_ids" | awk 'NR <= 2 { id = $0 } END { print id }')
    while IFS= read -r _id; do
      _entry=$(run "$_net" "$systemid" --check "$_id" | cut -d'|' -f1)
      check "$_label: find \"$_id\"" "${_entry:--1}|0" "$(run "$_net" "$driver" find "$_id")"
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
      "$(run "$_net" "$driver" check "$work/$_file" "$work/vendor/public.pem" "$_product" "$_now" "$_flags")"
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
      "$(run "$_net" "$driver" check "$work/here" "$work/vendor/public.pem" "$product" -1 1)"
  fi
  if [ "$_valid" = "0 sloValid" ]; then
    # A made-up adapter tree is no kernel's: only the flag accepts it.
    check "$_label: here without the flag" "9 sloUntrustedMachine|0" \
      "$(run "$_net" "$driver" check "$work/here" "$work/vendor/public.pem" "$product" -1 0)"
  fi
  check "$_label: a text that is no key" "7 sloBadKey|0" \
    "$(run "$_net" "$driver" check "$work/here" "$work/here" "$product" -1 1)"

  # field name | index | key | answer
  while IFS='|' read -r _name _index _key _answer _code; do
    check "$_label: field $_name $_index with the $_key key" "$_answer|$_code" \
      "$(run "$_net" "$driver" field "$work/here" "$work/$_key/public.pem" "$_name" "$_index")"
  done <<CASES
Licensee|0|vendor|value: $licensee|0
Product|0|vendor|value: $product|0
System-Id|0|vendor|value: $_here|0
System-Id|1|vendor|none|0
Feature|0|vendor|none|0
Licensee|0|other|not verified|3
CASES
}

adapter "$work/three" lo 1 00:00:00:00:00:00 no
adapter "$work/three" enp1s0 2 00:1a:2b:3c:4d:5e yes
adapter "$work/three" wlp2s0 3 aa:bb:cc:dd:ee:ff yes
adapter "$work/three" usb0 4 "" yes
adapter "$work/virtual" lo 1 00:00:00:00:00:00 no
compare "three adapters" "$work/three"
compare "no physical adapter" "$work/virtual"
compare "no sysfs" none

# The example (product "Quorvane Designer"): the System Id of entry 1, and
# the licence refused on a made-up tree, as the example checks without the
# flag; where the machine cannot be read, exit status 2.
first=$(run "$work/three" "$systemid" --adapter 1 | cut -d'|' -f1)
$make licence "$work/vendor/private.pem" "Product: Quorvane Designer" "Issued: 2026-01-01" \
  "System-Id: $first" >"$work/example"
check "example: System Id of entry 1" "System Id: $first|0" "$(run "$work/three" "$example")"
check "example: a made-up tree is not trusted" "System Id: $first
This computer's System Id cannot be trusted for a licence.|1" \
  "$(run "$work/three" "$example" "$work/example" "$work/vendor/public.pem")"
check "example: no sysfs" 2 "$(run none "$example" "$work/example" "$work/vendor/public.pem" | sed 's/.*|//')"
test_done
