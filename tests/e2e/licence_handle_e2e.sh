#!/bin/sh
# The licence as one value, through a C program that uses the declarations
# of systemid.h alone (licence_driver open/load): the outcome, the matched
# entry, a field, the file used and the reason, on a made-up machine (host
# srv1, two physical adapters), with the library shared and static.
# Usage: licence_handle_e2e.sh PATH-TO-systemid PATH-TO-licence_driver PATH-TO-licence_driver_static
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
test_require NAMESPACES
systemid=$1 driver_shared=$2 driver_static=$3
doc=$here/../../docs/licence-format.md
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')

day() { date -u -d "$1" +%s; }

test_expect_success 'setup: a machine with two adapters, licences for it, the drivers in folders of their own' - <<\EOF
net=$work/net &&
adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
adapter "$net" enp2s0 3 00:1a:2b:3c:4d:60 yes &&
ids=$(machine srv1 "$net" "$systemid" --list | awk -F"$t" '{ print $3 }') &&
zero=$(echo "$ids" | sed -n 1p) &&
first=$(echo "$ids" | sed -n 2p) &&
second=$(echo "$ids" | sed -n 3p) &&
check "the machine has entry 0 and two adapters" 3 "$(echo "$ids" | grep -c .)" &&
# The first adapter's Id under another computer name.
renamed=$(machine old-name "$net" "$systemid" --list | awk -F"$t" 'NR == 2 { print $3 }') &&
test -n "$renamed" &&
licence_keys "$work" "$doc" &&
head='Product: Test Product
Licensee: Example GmbH
Licence: T-0001
Issued: 2026-01-10' &&
# shellcheck disable=SC2086
{
  IFS='
' &&
  issue "$work" valid $head "Expires: 2026-12-31" "Feature: export" "System-Id: $first" &&
  issue "$work" name-only $head "System-Id: $zero" &&
  issue "$work" updates $head "Updates-Until: 2026-06-30" "System-Id: $second" &&
  issue "$work" expired $head "Expires: 2026-02-28" "System-Id: $first" &&
  issue "$work" elsewhere $head "System-Id: 0000-0000-5352-5631-" &&
  issue "$work" renamed $head "System-Id: $renamed" &&
  unset IFS
} &&
# Keys B and C, each with its licence naming it (Key-Id: its fingerprint, as
# openssl gives it), B's also one without Key-Id; the ring holds A and B.
for key in b c; do
  mkdir "$work/$key" && licence_keys "$work/$key" "$doc" &&
    eval "${key}id=SHA256:\$(openssl pkey -pubin -in \"\$work/\$key/public.pem\" -outform DER |
      openssl dgst -sha256 -binary | base64)" || return 1
done &&
# shellcheck disable=SC2086
{
  IFS='
' &&
  issue "$work/b" by-key-id $head "System-Id: $first" "Key-Id: $bid" &&
  issue "$work/b" without-key-id $head "System-Id: $first" &&
  issue "$work/c" by-key-id $head "System-Id: $first" "Key-Id: $cid" &&
  unset IFS
} &&
cat "$work/public.pem" "$work/b/public.pem" >"$work/ring.pem" &&
cat "$work/public.pem" "$work/c/private.pem" >"$work/bad-ring.pem" &&
sed 's/^Licence: T-0001$/Licence T-0001/' "$work/valid" >"$work/malformed" &&
echo "not a key" >"$work/garbage.pem" &&
now=$(day 2026-06-01T12:00:00Z) &&
march=$(day 2026-03-01) && december=$(day 2026-12-01) &&
# A copy of each driver in a folder of its own, for the program's-folder
# place; the library is found as the build's drivers find it.
mkdir -p "$work/bin-shared" "$work/bin-static" &&
cp "$driver_shared" "$work/bin-shared/licence_driver" &&
cp "$driver_static" "$work/bin-static/licence_driver"
EOF

# run DRIVER ARGS...: the driver's stdout in a made-up machine srv1, with
# /etc of the namespace a folder of the test's own (its licence folder in
# $work/etc/systemid) and no licence places from the environment unless set.
run() {
  _driver=$1
  shift
  machine srv1 "$net" sh -c '
    etc=$1
    shift
    mkdir -p "$etc/systemid"
    cp /etc/ld.so.cache "$etc/" 2>/dev/null
    mount --bind "$etc" /etc || exit 125
    exec "$@"' sh "$work/etc" "$_driver" "$@"
}

# The table: label | driver arguments | expected first line (outcome,
# matched entry, get's answer, Licensee, path) | a text the reason holds.
# Each row is a test, with each driver.
for build in shared static; do
  driver=$work/bin-$build/licence_driver
  while IFS='|' read -r label arguments first_line reason; do
    [ -n "$label" ] || continue
    # shellcheck disable=SC2086
    test_expect_success "$build: $label" '
      out=$(eval "run \"$driver\" $arguments" || :) &&
      check "$build: $label" "$first_line" "$(echo "$out" | head -n 1)" &&
      case $out in
        *"$reason"*) check "$build: $label: the reason" yes yes ;;
        *) check "$build: $label: the reason holds \"$reason\"" "$reason" "$(echo "$out" | tail -n +2)" ;;
      esac'
  done <<EOF
valid|open "$work/valid" "$work/public.pem" "Test Product" $now 0 any|0${t}1${t}12${t}Example GmbH${t}|It names this computer's System Id $first (entry 1).
name alone, not allowed|open "$work/name-only" "$work/public.pem" "Test Product" $now 0 any|1${t}-1${t}12${t}Example GmbH${t}|Only the Id of the computer name alone (entry 0) matched
name alone, allowed|open "$work/name-only" "$work/public.pem" "Test Product" $now 0 any,name|0${t}0${t}12${t}Example GmbH${t}|(entry 0)
released after the updates ended|open "$work/updates" "$work/public.pem" "Test Product" $now $december any|12${t}-1${t}12${t}Example GmbH${t}|released on 2026-12-01, after the licence's updates ended on 2026-06-30
released before the updates ended|open "$work/updates" "$work/public.pem" "Test Product" $now $march any|0${t}2${t}12${t}Example GmbH${t}|(entry 2)
expired: its fields are still read|open "$work/expired" "$work/public.pem" "Test Product" $now 0 any|2${t}-1${t}12${t}Example GmbH${t}|It expired on 2026-02-28; today is 2026-06-01
expired: the renewal to ask for, quoting its number|open "$work/expired" "$work/public.pem" "Test Product" $now 0 any|2${t}-1${t}12${t}Example GmbH${t}|Ask the vendor's sales team to renew licence T-0001.
another computer: the Ids to send|open "$work/elsewhere" "$work/public.pem" "Test Product" $now 0 any|1${t}-1${t}12${t}Example GmbH${t}|send the vendor's sales team these System Ids:
renamed computer|open "$work/renamed" "$work/public.pem" "Test Product" $now 0 any|1${t}-1${t}12${t}Example GmbH${t}|appears to have been renamed
malformed: the line|open "$work/malformed" "$work/public.pem" "Test Product" $now 0 any|6${t}-1${t}-3${t}${t}|Reason: line 4: a line is not of the form
another key: no field|open "$work/valid" "$work/garbage.pem" "Test Product" $now 0 any|7${t}-1${t}-3${t}${t}|
a key ring: the first key|open "$work/valid" "$work/ring.pem" "Test Product" $now 0 any|0${t}1${t}12${t}Example GmbH${t}|(entry 1).
a key ring: the key the Key-Id names|open "$work/b/by-key-id" "$work/ring.pem" "Test Product" $now 0 any|0${t}1${t}12${t}Example GmbH${t}|(entry 1).
a key ring: no Key-Id, each key tried|open "$work/b/without-key-id" "$work/ring.pem" "Test Product" $now 0 any|0${t}1${t}12${t}Example GmbH${t}|(entry 1).
a key ring without the Key-Id's key|open "$work/c/by-key-id" "$work/ring.pem" "Test Product" $now 0 any|5${t}-1${t}-3${t}${t}|signed with the key $cid, which this program does not hold
a key ring with a private key in it|open "$work/valid" "$work/bad-ring.pem" "Test Product" $now 0 any|7${t}-1${t}-3${t}${t}|key 2 of the key ring is not a P-256 public key
an options struct short of product and now|open "$work/valid" "$work/public.pem" "Test Product" $now 0 any,tiny|14${t}-1${t}-3${t}${t}|unknown flags
an options size that ends inside a field|open "$work/valid" "$work/public.pem" "Test Product" $now 0 any,cut|14${t}-1${t}-3${t}${t}|unknown flags
a newer struct with an option this library does not know|open "$work/valid" "$work/public.pem" "Test Product" $now 0 any,newer|14${t}-1${t}-3${t}${t}|unknown flags
a newer struct with its new option unset|open "$work/valid" "$work/public.pem" "Test Product" $now 0 any,newer0|0${t}1${t}12${t}Example GmbH${t}|(entry 1).
no flags: the made-up machine refused|open "$work/valid" "$work/public.pem" "Test Product" $now 0 plain|9${t}-1${t}12${t}Example GmbH${t}|(/sys/class/net is not sysfs, or was mounted over the system's own)
an older header's struct: no flags, so refused alike|open "$work/valid" "$work/public.pem" "Test Product" $now 0 old|9${t}-1${t}12${t}Example GmbH${t}|(/sys/class/net is not sysfs, or was mounted over the system's own)
an older header's struct: no release date to end the updates|open "$work/updates" "$work/public.pem" "Test Product" $now $december old|9${t}-1${t}12${t}Example GmbH${t}|(/sys/class/net is not sysfs, or was mounted over the system's own)
an older header's struct: its time is read|open "$work/expired" "$work/public.pem" "Test Product" $now 0 old|2${t}-1${t}12${t}Example GmbH${t}|It expired on 2026-02-28; today is 2026-06-01
an older header's struct: its product is read|open "$work/valid" "$work/public.pem" "Other Product" $now 0 old|4${t}-1${t}12${t}Example GmbH${t}|It is for "Test Product".
load with an older header's struct|load example.licence LICENCE_FILE "$work/public.pem" "Test Product" $now 0 old|13${t}-1${t}-3${t}${t}|no such file
an unknown flag|open "$work/valid" "$work/public.pem" "Test Product" $now 0 any,0x100|14${t}-1${t}-3${t}${t}|unknown flags
load: no file anywhere|load example.licence LICENCE_FILE "$work/public.pem" "Test Product" $now 0 any|13${t}-1${t}-3${t}${t}|$work/bin-$build/example.licence (the program's folder): no such file
load: not a plain file name|load ../valid - "$work/public.pem" "Test Product" $now 0 any|13${t}-1${t}-3${t}${t}|must be a plain file name
load: no file, the Ids to send|load example.licence LICENCE_FILE "$work/public.pem" "Test Product" $now 0 any|13${t}-1${t}-3${t}${t}|send the vendor's sales team these System Ids:
EOF
done

# What to send: every adapter's Id, one a line, and not entry 0's.
test_expect_success "the Ids to send: every adapter's, one a line, not entry 0's" - <<\EOF
out=$(run "$work/bin-shared/licence_driver" open "$work/elsewhere" "$work/public.pem" "Test Product" "$now" 0 any || :) &&
check "the Ids to send" "  $first
  $second" "$(echo "$out" | sed -n '/these System Ids:$/,$p' | tail -n +2)"
EOF

# How often each call reads the machine (the opening of /sys/class/net, as
# strace sees the library's own calls to the kernel): a check, which keeps no
# handle and so builds no reason, reads it only when the licence gets that
# far, and never twice; a handle reads it once, also for the reason of a
# licence refused before the machine.
if test_have_prereq strace; then
  # readings ARGS...: how many times the driver opens /sys/class/net.
  readings() {
    rm -f "$work/trace"
    machine srv1 "$net" strace -f -qq -e trace=openat,open -o "$work/trace" \
      "$work/bin-shared/licence_driver" "$@" >/dev/null
    grep -c '"/sys/class/net"' "$work/trace"
  }
  while IFS='|' read -r label count arguments; do
    # shellcheck disable=SC2086
    check "machine readings: $label" "$count" "$(eval "readings $arguments")"
  done <<EOF
check, expired: none|0|check "$work/expired" "$work/public.pem" "Test Product" $now any
check, another product: none|0|check "$work/valid" "$work/public.pem" "Other Product" $now any
check, valid: one|1|check "$work/valid" "$work/public.pem" "Test Product" $now any
check, another computer: one|1|check "$work/elsewhere" "$work/public.pem" "Test Product" $now any
field: none|0|field "$work/valid" "$work/public.pem" Licensee 0
open, expired: one, for the reason|1|open "$work/expired" "$work/public.pem" "Test Product" $now 0 any
open, valid: one|1|open "$work/valid" "$work/public.pem" "Test Product" $now 0 any
EOF
else
  test_skip_unless strace "the machine readings of each call"
fi

# load's places, one at a time, then the first VALID of several.
driver=$work/bin-shared/licence_driver
load() { run "$driver" load example.licence LICENCE_FILE "$work/public.pem" "Test Product" "$now" 0 any | head -n 1; }
found() { printf '0\t1\t12\tExample GmbH\t%s' "$1"; }
test_expect_success "load: each place, one at a time: the variable's, the program's folder, the user's, the machine's" - <<\EOF
check "load: through the variable" "$(found "$work/valid")" "$(LICENCE_FILE=$work/valid load)" &&
cp "$work/valid" "$work/bin-shared/example.licence" &&
check "load: the program's folder" "$(found "$work/bin-shared/example.licence")" "$(load)" &&
rm "$work/bin-shared/example.licence" &&
mkdir -p "$XDG_CONFIG_HOME/systemid" "$work/etc/systemid" &&
cp "$work/valid" "$XDG_CONFIG_HOME/systemid/example.licence" &&
check "load: the user's folder" "$(found "$XDG_CONFIG_HOME/systemid/example.licence")" "$(load)" &&
rm "$XDG_CONFIG_HOME/systemid/example.licence" &&
cp "$work/valid" "$work/etc/systemid/example.licence" &&
check "load: the machine's folder" "$(found /etc/systemid/example.licence)" "$(load)"
EOF

# The variable's file expired, the machine's valid: the valid one is taken;
# none valid: the first found, with its outcome.
test_expect_success 'load: the first VALID of several; none valid, the first found' - <<\EOF
check "load: the first VALID of two" "$(found /etc/systemid/example.licence)" \
  "$(LICENCE_FILE=$work/expired load)" &&
rm "$work/etc/systemid/example.licence" &&
check "load: none valid gives the first found" "$(printf '2\t-1\t12\tExample GmbH\t%s' "$work/expired")" \
  "$(LICENCE_FILE=$work/expired load)"
EOF

# Two files, neither valid: another computer's named by the variable, an
# expired one in the user's folder. The first is taken, and the reason lists
# both with their outcomes, in order, before the one taken's explanation.
test_expect_success 'load: the reason names each file found and its outcome' - <<\EOF
cp "$work/expired" "$XDG_CONFIG_HOME/systemid/example.licence" &&
out=$(LICENCE_FILE=$work/elsewhere run "$driver" load example.licence LICENCE_FILE "$work/public.pem" \
  "Test Product" "$now" 0 any) &&
rm "$XDG_CONFIG_HOME/systemid/example.licence" &&
check "load of two: the first taken" "$(printf '1\t-1\t12\tExample GmbH\t%s' "$work/elsewhere")" \
  "$(echo "$out" | head -n 1)" &&
check "load of two: the files, in order, the one taken marked" "The licence was issued for another computer.
The licence files found, checked in this order (* the one taken):
  * $work/elsewhere (named by the environment variable LICENCE_FILE): NOT_THIS_COMPUTER, The licence was issued for another computer.
    $XDG_CONFIG_HOME/systemid/example.licence (this user's licence folder): EXPIRED, The licence has expired.
Of the one taken, $work/elsewhere (named by the environment variable LICENCE_FILE):
The licence names: 0000-0000-5352-5631-" "$(echo "$out" | sed -n '2,7p')" &&
check "load of one: its file named" \
  "The licence file: $work/elsewhere (named by the environment variable LICENCE_FILE)." \
  "$(LICENCE_FILE=$work/elsewhere run "$driver" load example.licence LICENCE_FILE \
     "$work/public.pem" "Test Product" "$now" 0 any | sed -n 3p)"
EOF

# A name with a folder is the program's mistake: NOT_FOUND, whatever the
# variable names.
test_expect_success 'load: refuses a name with a folder, does not read a folder or a file over 64 KiB' - <<\EOF
check "load: a name with a folder, whatever the variable names" 13 \
  "$(LICENCE_FILE=$work/valid run "$driver" load ../valid LICENCE_FILE "$work/public.pem" \
     "Test Product" "$now" 0 any | head -n 1 | cut -f1)" &&
mkdir "$work/folder.licence" &&
check "load: a folder is not read" "13" \
  "$(LICENCE_FILE=$work/folder.licence load | cut -f1)" &&
{ head -c 70000 /dev/zero | tr '\0' x && echo && cat "$work/valid"; } >"$work/oversize" &&
check "load: a file over 64 KiB is malformed, unread" "6" \
  "$(LICENCE_FILE=$work/oversize load | cut -f1)"
EOF

# This computer itself, outside the made-up machine: its own adapters, read
# from the operating system, need no flag, so a program built with an older
# header's struct (no flags, no release date) gets VALID for a licence of
# this computer. Where this computer has no physical adapter, or its reading
# is not the operating system's own (a container), nothing is VALID here
# without a flag, so the test is skipped: the full struct without flags is
# the control.
own=$("$systemid" --list 2>/dev/null | awk -F"$t" 'NR == 2 { print $3 }')
if [ -n "$own" ]; then
  IFS='
'
  # shellcheck disable=SC2086
  issue "$work" own $head "System-Id: $own"
  unset IFS
  for build in shared static; do
    [ "$("$work/bin-$build/licence_driver" open "$work/own" "$work/public.pem" "Test Product" "$now" 0 plain |
      head -n 1 | cut -f1)" = 0 ] || own=""
  done
fi
[ -z "$own" ] || test_set_prereq OWN_ADAPTER_TRUSTED
test_expect_success OWN_ADAPTER_TRUSTED "this computer itself: an older header's struct gets VALID" - <<\EOF
for build in shared static; do
  check "$build: the older struct on this computer's own licence" "0${t}1" \
    "$("$work/bin-$build/licence_driver" open "$work/own" "$work/public.pem" "Test Product" "$now" 0 old |
      head -n 1 | cut -f1,2)" || return 1
done
EOF
test_done
