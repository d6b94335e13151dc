#!/bin/sh
# A signed release .zip (x64) from a fresh clone of the last commit, with a
# throw-away certificate and password, time-stamped by a throw-away
# authority on 127.0.0.1 (tsa.sh): osslsigncode verifies each program's
# signature and its time stamp, one changed byte breaks it, and the
# password shows up in no command line, build output or build file. The
# .zips of the x64 build given, packed unsigned, carry no signature.
#
# Usage: signing.sh [WINDOWS-BUILD-DIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/checks.sh"
. "$here/tsa.sh"
[ $# -le 1 ] || { echo "usage: $0 [WINDOWS-BUILD-DIR]" >&2; exit 64; }
work=$(mktemp -d "${TMPDIR:-/tmp}/signing.XXXXXX")
test_when_finished 'tsa_stop; rm -rf "$work"'

git clone -q "$root" "$work/b" && git -C "$work/b" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
sign=$work/sign
mkdir -p "$sign/bin"
signing_make "$sign"
# An osslsigncode that writes down its command line before running.
cat >"$sign/bin/osslsigncode" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$*" >>"$sign/command-lines"
exec "$(command -v osslsigncode)" "\$@"
SCRIPT
chmod +x "$sign/bin/osslsigncode"
# The time-stamp authority serves the four signatures (a few more queries
# at most, for the whole build's time at most), then stops.
tsa_make "$sign/tsa" && tsa_start "$sign/tsa" 10 3600
check "time-stamp authority started" yes "$([ -n "$tsa_url" ] && echo yes)"
(cd "$work/b" && PATH="$sign/bin:$PATH" sh scripts/release.sh --sales-email licences@quorvane.com windows \
  -DSYSID_SIGN_PKCS12="$sign/cert.p12" -DSYSID_SIGN_PASSWORD_FILE="$sign/password" \
  -DSYSID_SIGN_TIMESTAMP_URL="$tsa_url") >"$sign/build.log" 2>&1
status=$?
tsa_stop
check "signed release build" 0 "$status"
[ "$status" -eq 0 ] || tail -n 30 "$sign/build.log"
load_packages "$work/b/build/release-windows" || test_done
signed=$work/unpacked/signed
mkdir -p "$signed"
for zip in "$work"/b/build/release-windows/packages/*.zip; do
  (cd "$signed" && cmake -E tar xf "$zip")
done
check "osslsigncode signed each program and the library" 4 "$(grep -c '^sign ' "$sign/command-lines" 2>/dev/null)"
check "osslsigncode asked the time-stamp authority for each" 4 \
  "$(grep -c ' -ts http://127\.0\.0\.1:[0-9]*/ ' "$sign/command-lines" 2>/dev/null)"
check "the authority answered a query for each" 4 "$(wc -l <"$sign/tsa/requests" 2>/dev/null)"

# The same .zips unsigned: those of the x64 build given, packed here.
unsigned=""
windows=""
[ $# -eq 0 ] || [ ! -f "$1/CPackConfig.cmake" ] || windows=$(realpath "$1")
if [ -n "$windows" ]; then
  if test_expect_success "cpack packs the x64 build's .zips unsigned" '
    cpack --config "$windows/CPackConfig.cmake" -G ZIP -B "$work/unsigned-zips"
  '; then
    unsigned=$work/unpacked/unsigned
    mkdir -p "$unsigned"
    for zip in "$work"/unsigned-zips/*.zip; do (cd "$unsigned" && cmake -E tar xf "$zip"); done
  fi
fi
for name in GetLicense.exe systemid.exe "$sdk_top/bin/systemid-licence.exe" "$sdk_top/bin/systemid.dll"; do
  exe=$signed/$name
  verified=$(osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$sign/tsa/ca.pem" -in "$exe" 2>&1)
  check "osslsigncode verify accepts the signed $name" 0 "$?"
  check "signed $name: signature verification ok" "Signature verification: ok" \
    "$(printf '%s\n' "$verified" | grep -x 'Signature verification: ok')"
  check "signed $name: time-stamped" 1 "$(printf '%s\n' "$verified" | grep -c '^[[:space:]]*Timestamp time: ')"
  check "signed $name: the time stamp verifies" "Timestamp Server Signature verification: ok" \
    "$(printf '%s\n' "$verified" | grep -x 'Timestamp Server Signature verification: ok')"
  digest=$(printf '%s\n' "$verified" | sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p')
  check "signed $name: the signed digest is the file's" "$digest" \
    "$(printf '%s\n' "$verified" | sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p')"
  # One changed byte of code and the signature no longer holds.
  cp "$exe" "$work/changed.exe"
  printf '\377' | dd of="$work/changed.exe" bs=1 seek=1100 conv=notrunc 2>/dev/null
  check "signed $name with one byte changed fails verification" 1 \
    "$(osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$sign/tsa/ca.pem" -in "$work/changed.exe" >/dev/null 2>&1 && echo 0 || echo 1)"
  if [ -n "$unsigned" ]; then
    check "unsigned $name has no signature" 1 \
      "$(osslsigncode verify -in "$unsigned/$name" 2>&1 | grep -c 'No signature found')"
  else
    test_skip_unless UNSIGNED_BUILD "unsigned $name has no signature (no x64 Windows build given)"
  fi
done
check_empty "the password is on no osslsigncode command line" "$(grep -F -f "$sign/password" "$sign/command-lines")"
check_empty "the password is not in the build's output" "$(grep -F -f "$sign/password" "$sign/build.log")"
check_empty "the password is in no file of the build folder" \
  "$(grep -r -l -F -f "$sign/password" "$work/b/build/release-windows" 2>/dev/null)"
test_done
