#!/bin/sh
# A C program of libsystemid's System Id functions (tests/ids_driver.c), as
# a vendor's program uses them, against systemid on the same machine: the
# System Id of entry 1 and the check of each System Id the machine gives
# must agree.
# Usage: library_e2e.sh PATH-TO-systemid PATH-TO-ids_driver          (Linux)
#        library_e2e.sh --wine PATH-TO-wine-run.sh PATH-TO-systemid.exe PATH-TO-ids_driver.exe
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
example=$2
t=$(printf '\t')

# run NETDIR PROGRAM ARGS...: stdout|stderr|exit code, on host srv1.
run() {
  _net=$1
  shift
  # shellcheck disable=SC2086
  in_machine srv1 "$_net" $runner "$@" | tr -d '\r'
}

# compare LABEL NETDIR: the example against systemid on one machine.
compare() {
  _label=$1 _net=$2
  _listed=$(run "$_net" "$systemid" --list)
  _code=${_listed##*|}
  if [ "$_code" != 0 ]; then
    # Nothing can be listed: both say so with exit status 2.
    check "$_label: example without adapters" 2 "$(run "$_net" "$example" | sed 's/.*|//')"
    check "$_label: check without adapters" 2 \
      "$(run "$_net" "$example" 5352-5631- | sed 's/.*|//')"
    return
  fi
  _one=$(run "$_net" "$systemid" --adapter 1 | cut -d'|' -f1)
  if [ "$_one" = SystemIdInvalid ]; then
    # No physical adapter: the example shows the name-only Id and says so.
    _one="$(run "$_net" "$systemid" --adapter 0 | cut -d'|' -f1) (no physical network adapter: the computer name alone)"
  fi
  check "$_label: System Id of entry 1" "System Id: $_one||0" "$(run "$_net" "$example")"
  # Every System Id the machine gives is found at the entry systemid names.
  _ids=$(echo "${_listed%%|*}" | awk -F"$t" '{ print $1 " " $3 }')
  while read -r _index _id; do
    _entry=$(run "$_net" "$systemid" --check "$_id" | cut -d'|' -f1)
    check "$_label: check entry $_index" \
      "System Id: $_one
Licensed: entry $_entry gives this System Id||0" "$(run "$_net" "$example" "$_id")"
    # As copied from an e-mail: lower case, the last dash lost, blanks around.
    check "$_label: check entry $_index, copied loosely" \
      "System Id: $_one
Licensed: entry $_entry gives this System Id||0" \
      "$(run "$_net" "$example" " $(echo "$_id" | tr 'A-F' 'a-f' | sed 's/-$//')	")"
  done <<IDS
$_ids
IDS
  check "$_label: an Id of another machine" \
    "System Id: $_one
Not licensed: no adapter of this computer gives that System Id||1" \
    "$(run "$_net" "$example" 0000-5352-5631-)"
}

if [ -z "$runner" ]; then
  work=$(mktemp -d)
  test_when_finished 'rm -rf "$work"'
  adapter "$work/one" enp1s0 2 00:1a:2b:3c:4d:5e yes
  adapter "$work/two" enp1s0 2 00:1a:2b:3c:4d:5e yes
  adapter "$work/two" wlp2s0 3 aa:bb:cc:dd:ee:ff yes
  adapter "$work/two" usb0 4 "" yes
  adapter "$work/none" lo 1 00:00:00:00:00:00 no
  compare "one adapter" "$work/one"
  compare "three adapters" "$work/two"
  compare "no physical adapter" "$work/none"
  compare "no sysfs" none
else
  compare "Wine's service" /sys/class/net
  WINEDLLOVERRIDES=wbemdisp=d
  export WINEDLLOVERRIDES
  compare "no scripting objects" /sys/class/net
fi
test_done
