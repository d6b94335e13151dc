#!/bin/sh
# Signing with a time stamp: the packaging's staging step (package-stage.cmake,
# run by CPack before packing) signs a small Windows program with a throw-away
# code-signing certificate, time-stamped by a throw-away RFC 3161 authority on
# 127.0.0.1 (tsa.sh). Then osslsigncode verify reports the time stamp, and
# the signature still holds after the certificate has expired, which one
# without a time stamp does not. An authority that does not answer fails the
# packaging and leaves the program unsigned; of several, the first that
# answers is used.
#
# Usage: sign_timestamp.sh CMAKE PACKAGE-STAGE-SCRIPT
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/tsa.sh"
if [ $# -ne 2 ]; then
  echo "usage: $0 CMAKE PACKAGE-STAGE-SCRIPT" >&2
  exit 64
fi
cmake=$1
stage_script=$2
test_require osslsigncode,openssl,x86_64-w64-mingw32-gcc
work=$(mktemp -d "${TMPDIR:-/tmp}/sign-timestamp.XXXXXX")
test_when_finished 'tsa_stop; rm -rf "$work"'
export LC_ALL=C.UTF-8
# Straight to 127.0.0.1, through no proxy; no file times to set.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY SOURCE_DATE_EPOCH

# The code-signing certificate, valid for two days, and its password file.
sign=$work/sign
signing_make "$sign"
printf 'int main(void) { return 0; }\n' >"$work/program.c"
test_expect_success "a program to sign, and time-stamp authorities: one up, one down" '
  x86_64-w64-mingw32-gcc -s -o "$work/program.exe" "$work/program.c" &&
  tsa_make "$work/tsa" &&
  tsa_start "$work/tsa" 10 300 &&
  # An authority that is down: a server that listens, then stops at once
  # (no request to serve), so nothing is on its port any more.
  mkdir -p "$work/tsa-down" &&
  (tsa_start "$work/tsa-down" 0 1 && wait "$tsa_pid")
' || test_done
down_url="http://127.0.0.1:$(cat "$work/tsa-down/port")/"

started=$(date +%s)
# Five days on: the code-signing certificate (and the authority's) expired.
later=$(($(date +%s) + 5 * 86400))

# stage NAME URLS: the program staged alone in a folder of its own, signed by
# the staging step with the time-stamp authorities URLS (a CMake list, may be
# empty); prints the step's exit status.
stage() {
  mkdir -p "$work/$1"
  cp "$work/program.exe" "$work/$1/"
  "$cmake" -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$work/$1" \
    -DCPACK_SYSID_SIGN_TOOL="$(command -v osslsigncode)" \
    -DCPACK_SYSID_SIGN_PKCS12="$sign/cert.p12" -DCPACK_SYSID_SIGN_PASSWORD_FILE="$sign/password" \
    -DCPACK_SYSID_SIGN_TIMESTAMP_URL="$2" -P "$stage_script" >"$work/$1.log" 2>&1
  echo $?
}

# verify NAME [OPTIONS...]: osslsigncode verify's report on NAME's program,
# then its exit status alone on the last line.
verify() {
  _name=$1
  shift
  osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$work/tsa/ca.pem" "$@" \
    -in "$work/$_name/program.exe" 2>&1
  echo "status $?"
}

# Each case: name | time-stamp URLs | time-stamped (yes/no).
while IFS='|' read -r name urls stamped; do
  requests_before=$(wc -l <"$work/tsa/requests" 2>/dev/null || echo 0)
  check "$name: the staging step succeeds" 0 "$(stage "$name" "$urls")"
  check_empty "$name: the program is signed" \
    "$(cmp -s "$work/program.exe" "$work/$name/program.exe" && echo unchanged)"
  now=$(verify "$name")
  check "$name: verifies" "status 0" "$(printf '%s\n' "$now" | tail -n 1)"
  check "$name: signature verification ok" "Signature verification: ok" \
    "$(printf '%s\n' "$now" | grep -x 'Signature verification: ok')"
  requests=$(($(wc -l <"$work/tsa/requests" 2>/dev/null || echo 0) - requests_before))
  if [ "$stamped" = yes ]; then
    check "$name: one time-stamp query to the authority" 1 "$requests"
    check "$name: the time stamp's authority is the test one" \
      "Issuer: /CN=Quorvane test time-stamp CA" \
      "$(printf '%s\n' "$now" | sed -n '/^Countersignatures:/,/^$/s/^[[:space:]]*\(Issuer: .*\)/\1/p')"
    stamp_time=$(printf '%s\n' "$now" | sed -n 's/^[[:space:]]*Timestamp time: //p')
    stamp=$(date -d "$stamp_time" +%s 2>/dev/null || echo 0)
    check "$name: the time stamp is the time of signing ($stamp_time)" yes \
      "$([ "$stamp" -ge $((started - 2)) ] && [ "$stamp" -le $(($(date +%s) + 2)) ] && echo yes)"
    check "$name: the authority's signature verifies" "Timestamp Server Signature verification: ok" \
      "$(printf '%s\n' "$now" | grep -x 'Timestamp Server Signature verification: ok')"
    check "$name: verified at the time stamp's time" "$stamp_time" \
      "$(printf '%s\n' "$now" | sed -n 's/^Signature verification time: //p')"
    # Five days on, the signature holds: it was made while the certificate was valid.
    check "$name: still verifies after the certificate expired" "status 0" \
      "$(verify "$name" -time "$later" | tail -n 1)"
    # The time stamp is checked against the authority's CA, not just read.
    check "$name: a time stamp from an authority not trusted fails" \
      "Timestamp Server Signature verification: failed" \
      "$(osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$sign/cert.pem" \
        -in "$work/$name/program.exe" 2>&1 | grep -x 'Timestamp Server Signature verification: failed')"
  else
    check "$name: no time-stamp query" 0 "$requests"
    check "$name: reports no time stamp" "Timestamp is not available" \
      "$(printf '%s\n' "$now" | grep -x 'Timestamp is not available')"
    check "$name: fails once the certificate expired" "status 1" \
      "$(verify "$name" -time "$later" | tail -n 1)"
  fi
done <<EOF
unstamped||no
stamped|$tsa_url|yes
second authority answers|$down_url;$tsa_url|yes
EOF

# No authority answers: the packaging fails and the program stays unsigned.
check "authority down: the staging step fails" 1 "$(stage down "$down_url")"
check "authority down: says which program" 1 "$(grep -c 'Signing program.exe failed' "$work/down.log")"
check_empty "authority down: the program is left as it was" \
  "$(cmp "$work/program.exe" "$work/down/program.exe")"
check "authority down: no half-signed file left" "program.exe" "$(cd "$work/down" && echo *)"

# The password went from its file to osslsigncode, into no log.
check_empty "the password is in no log" "$(grep -l -F -f "$sign/password" "$work"/*.log)"
test_done
