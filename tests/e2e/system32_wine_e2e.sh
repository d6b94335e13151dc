#!/bin/sh
# A bcrypt.dll of someone else's (tests/win/fake_bcrypt.c: enough of CNG to
# import a key and verify, calling every signature good but for the key of
# the library's self-test, for which it answers right), first beside the
# programs, then in place of System32's own, in a Wine prefix of the test's
# own (with WINEDLLOVERRIDES=bcrypt=n,b Wine takes the file in either place
# before its built-in one, as Windows takes what lies in System32). The
# control, which verifies through bcrypt.dll as a CNG verifier with that
# self-test would, takes the fake each time: its self-test passes and a
# forged signature is good. systemid.dll, a program linked with libsystemid.a
# and systemid-licence.exe verify with mbed TLS inside them, so a licence
# signed with another key stays BAD_SIGNATURE (5), and the vendor's licence
# stays valid. So it does for a program linked with libsystemid.a that
# defines mbed TLS's verifier names itself, calling every signature good
# (LICENCE-DRIVER-STATIC-NAMES): the library's copy of mbed TLS is its own.
# Usage: system32_wine_e2e.sh RUNNER FAKE-bcrypt.dll CONTROL.exe systemid.exe
#          systemid.dll LICENCE-DRIVER.exe LICENCE-DRIVER-STATIC.exe systemid-licence.exe
#          LICENCE-DRIVER-STATIC-NAMES.exe
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
runner=$1 fake=$2 control=$3 systemid=$4 dll=$5 driver=$6 static=$7 tool=$8 names=$9
test_require_wine "$runner" "$driver"
work=$(mktemp -d)
# The prefix is the test's own, since its System32 is changed; its server
# ends before the prefix goes.
WINEPREFIX=$work/prefix
export WINEPREFIX
test_when_finished 'for p in "$WINEPREFIX" "$WINEPREFIX-win32"; do
  [ ! -d "$p" ] || WINEPREFIX=$p wineserver -k 2>/dev/null; done; rm -rf "$work"'

app=$work/app
mkdir -p "$app"
cp "$control" "$dll" "$driver" "$static" "$tool" "$names" "$app/"
SYSID_FAKE_BCRYPT_MARKER="Z:$work/marker"
export SYSID_FAKE_BCRYPT_MARKER
run() { "$runner" "$@" 2>/dev/null | tr -d '\r'; }
# tool_status LICENCE: the exit status of systemid-licence.exe verify.
tool_status() {
  "$runner" "$app/${tool##*/}" verify --key "Z:$work/public.pem" --product "Test Product" \
    --now 2026-06-01 --any-source --allow-name-only "Z:$work/$1" >/dev/null 2>&1
  echo $?
}
loaded() { if [ -e "$work/marker" ]; then echo loaded; else echo "not loaded"; fi; }

test_expect_success "setup: the test's prefix, where the control meets Wine's own bcrypt.dll" - <<\EOF
check "the control, with Wine's own bcrypt.dll" system "$(run "$app/${control##*/}")" &&
check "the control did not load the fake" "not loaded" "$(loaded)" &&
# The prefix now made: WINEPREFIX, or WINEPREFIX-win32 for 32-bit programs.
prefix=$WINEPREFIX &&
{ [ -f "$prefix/system.reg" ] || prefix=$WINEPREFIX-win32; } &&
system32=$prefix/drive_c/windows/system32 &&
check "the test's prefix has a System32" yes "$([ -f "$system32/kernel32.dll" ] && echo yes)"
EOF
# A licence for this machine (under Wine: entry 0, the computer name alone)
# signed with the vendor's key, and the same signed with another key.
test_expect_success "setup: the vendor's licence and one signed with another key" - <<\EOF
zero=$(run "$systemid" --adapter 0) &&
check "systemid.exe gives entry 0" yes "$(printf '%s' "$zero" | grep -q -E '^[0-9A-F-]+$' && echo yes)" &&
licence_keys "$work" "$here/../../docs/licence-format.md" &&
issue "$work" valid "Product: Test Product" "Issued: 2026-01-10" "System-Id: $zero" &&
mkdir -p "$work/other" &&
licence_keys "$work/other" "$here/../../docs/licence-format.md" &&
issue "$work/other" forged "Product: Test Product" "Issued: 2026-01-10" "System-Id: $zero" &&
now=$(date -u -d 2026-06-01T12:00:00Z +%s)
EOF

WINEDLLOVERRIDES="bcrypt=n,b"
export WINEDLLOVERRIDES
for place in "beside the programs" "in System32"; do
  test_expect_success "setup: the fake bcrypt.dll $place, taken by the control" - <<\EOF
case $place in
  beside*) cp "$fake" "$app/bcrypt.dll" ;;
  *) rm -f "$app/bcrypt.dll" && cp "$fake" "$system32/bcrypt.dll" ;;
esac &&
rm -f "$work/marker" &&
check "the control: self-test passed, forgery good" fake "$(run "$app/${control##*/}")" &&
check "the control loaded the fake" loaded "$(loaded)"
EOF
  for program in "${driver##*/}" "${static##*/}" "${names##*/}"; do
    test_expect_success "$place: $program: the vendor's licence VALID, another key's BAD_SIGNATURE" - <<\EOF
check "the vendor's licence" 0 \
  "$(run "$app/$program" check "Z:$work/valid" "Z:$work/public.pem" "Test Product" "$now" any,name | cut -f1)" &&
check "a licence signed with another key" 5 \
  "$(run "$app/$program" check "Z:$work/other/forged" "Z:$work/public.pem" "Test Product" "$now" any,name | cut -f1)"
EOF
  done
  test_expect_success "$place: systemid-licence.exe verify: the vendor's licence VALID, another key's BAD_SIGNATURE" - <<\EOF
check "the vendor's licence" 0 "$(tool_status valid)" &&
check "a licence signed with another key" 5 "$(tool_status other/forged)"
EOF
done
test_done
