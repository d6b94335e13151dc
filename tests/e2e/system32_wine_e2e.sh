#!/bin/sh
# A bcrypt.dll of someone else's beside the program (tests/win/fake_bcrypt.c:
# it calls every signature good, and leaves a mark when it is loaded), taken
# by Wine first (WINEDLLOVERRIDES=bcrypt=n,b) as Windows takes a DLL from
# the program's folder before System32 when it is no KnownDLL. A program
# that imports bcrypt.dll the usual way takes it (the control); systemid.dll,
# a program linked with libsystemid.a and systemid-licence.exe never load
# it, and a licence signed with another key stays BAD_SIGNATURE (5).
# Usage: system32_wine_e2e.sh RUNNER FAKE-bcrypt.dll CONTROL.exe systemid.exe
#          systemid.dll LICENCE-DRIVER.exe LICENCE-DRIVER-STATIC.exe systemid-licence.exe
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
runner=$1 fake=$2 control=$3 systemid=$4 dll=$5 driver=$6 static=$7 tool=$8
test_require_wine "$runner" "$driver"
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'

app=$work/app
mkdir -p "$app"
cp "$fake" "$app/bcrypt.dll"
cp "$control" "$dll" "$driver" "$static" "$tool" "$app/"
WINEDLLOVERRIDES="bcrypt=n,b"
SYSID_FAKE_BCRYPT_MARKER="Z:$work/marker"
export WINEDLLOVERRIDES SYSID_FAKE_BCRYPT_MARKER
run() { "$runner" "$@" 2>/dev/null | tr -d '\r'; }
loaded() { if [ -e "$work/marker" ]; then echo loaded; else echo "not loaded"; fi; }

check "the control takes the fake bcrypt.dll beside it" "fake" "$(run "$app/${control##*/}")"
check "the control loaded it" loaded "$(loaded)"
rm -f "$work/marker"

# A licence for this machine (under Wine: entry 0, the computer name alone)
# signed with the vendor's key, and the same signed with another key.
zero=$(run "$systemid" --adapter 0)
check "systemid.exe gives entry 0" yes "$(printf '%s' "$zero" | grep -q -E '^[0-9A-F-]+$' && echo yes)"
licence_keys "$work" "$here/../../docs/licence-format.md"
issue "$work" valid "Product: Test Product" "Issued: 2026-01-10" "System-Id: $zero"
mkdir -p "$work/other"
licence_keys "$work/other" "$here/../../docs/licence-format.md"
issue "$work/other" forged "Product: Test Product" "Issued: 2026-01-10" "System-Id: $zero"
now=$(date -u -d 2026-06-01T12:00:00Z +%s)

for program in "${driver##*/}" "${static##*/}"; do
  check "$program: the vendor's licence" 0 \
    "$(run "$app/$program" check "Z:$work/valid" "Z:$work/public.pem" "Test Product" "$now" any,name | cut -f1)"
  check "$program: a licence signed with another key" 5 \
    "$(run "$app/$program" check "Z:$work/other/forged" "Z:$work/public.pem" "Test Product" "$now" any,name | cut -f1)"
  check "$program: the fake bcrypt.dll was not loaded" "not loaded" "$(loaded)"
  rm -f "$work/marker"
done
"$runner" "$app/${tool##*/}" verify --key "Z:$work/public.pem" --product "Test Product" \
  --now 2026-06-01 --any-source --allow-name-only "Z:$work/other/forged" >/dev/null 2>&1
check "systemid-licence.exe verify: a licence signed with another key" 5 "$?"
check "systemid-licence.exe: the fake bcrypt.dll was not loaded" "not loaded" "$(loaded)"
test_done
