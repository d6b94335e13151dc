#!/bin/sh
# A preloaded library that answers "verified" for every signature in the
# names of libcrypto's and mbed TLS's verifiers (tests/shim/
# accept_all_verify.c) changes no licence check: a licence for this machine
# signed with another key stays BAD_SIGNATURE through libsystemid.so, through
# a program linked with libsystemid.a and through systemid-licence verify,
# and the right licence stays VALID. The control: a program that calls the
# system's dynamic libcrypto and libmbedcrypto has a wrong signature
# "verified" under the same shim, so the shim is loaded and does take over
# the calls it can reach.
# Usage: verify_shim_e2e.sh SHIM CONTROL SYSTEMID LICENCE-DRIVER STATIC-LICENCE-DRIVER LICENCE-TOOL
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
test_require NAMESPACES,openssl,python3
shim=$1 control=$2 systemid=$3 driver=$4 static_driver=$5 tool=$6
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'

# under_shim COMMAND...: COMMAND alone with the shim preloaded (under
# AddressSanitizer it comes before the sanitizer's runtime, which is told
# not to mind).
under_shim() {
  LD_PRELOAD=$shim ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$@"
}

# --- The control: the shim takes over calls made through the dynamic linker
test_expect_success 'control: the shim makes both libraries say a wrong signature verified' - <<\EOF
check "control without the shim: both libraries refuse the wrong signature" \
  "libcrypto refused
libmbedcrypto refused" "$("$control" 2>&1)" &&
check "control with the shim: both libraries say the wrong signature verified" \
  "libcrypto verified
libmbedcrypto verified" "$(under_shim "$control" 2>&1)"
EOF

# --- A machine, the vendor's key and a forger's
net=$work/net
test_expect_success "setup: a machine, the vendor's key and a forger's, a licence signed with each" - <<\EOF
adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
id=$(machine srv1 "$net" "$systemid" --adapter 1) &&
check "the machine's System Id is read" yes "$(case $id in *-*) echo yes ;; esac)" &&
licence_keys "$work" "$here/../../docs/licence-format.md" &&
mkdir "$work/forger" &&
licence_keys "$work/forger" "$here/../../docs/licence-format.md" &&
fields="Product: Shim Test
Licensee: Example GmbH
Issued: 2026-01-10
System-Id: $id" &&
# shellcheck disable=SC2086
{
  IFS='
' &&
  issue "$work" right $fields &&
  issue "$work/forger" forged $fields &&
  unset IFS
} &&
cp "$work/forger/forged" "$work/forged" &&
check "the two licences differ only in the signature" \
  "$(grep -v '^Signature: ' "$work/right")" "$(grep -v '^Signature: ' "$work/forged")"
EOF
in_force=$(date -u -d 2026-06-01T12:00:00Z +%s)

# outcome KIND LICENCE [shim]: the outcome of one check on the machine by
# the shared library or the static library (its number), or by the licence
# tool (its exit status and the outcome's name), the shim preloaded into the
# program alone when asked.
outcome() {
  _kind=$1 _licence=$work/$2 _with=${3:-}
  set --
  [ "$_with" = shim ] &&
    set -- LD_PRELOAD="$shim" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  case $_kind in
    shared | static)
      _program=$driver
      [ "$_kind" = static ] && _program=$static_driver
      machine srv1 "$net" env "$@" "$_program" check "$_licence" "$work/public.pem" "Shim Test" \
        "$in_force" any 2>&1 | cut -f1 ;;
    tool)
      machine srv1 "$net" env "$@" "$tool" verify --any-source --key "$work/public.pem" \
        --product "Shim Test" --now 2026-06-01 "$_licence" >"$work/tool.out" 2>&1
      echo "$? $(sed -n '1s/:.*//p' "$work/tool.out")" ;;
  esac
}

# The table: how the check is reached, the licence, and the outcome with and
# without the shim (the tool prints its exit status and the outcome's name).
while IFS='|' read -r kind licence expected; do
  [ -n "$kind" ] || continue
  test_expect_success "$kind, $licence licence: the same outcome with the shim as without" - <<\EOF
check "$kind, $licence licence, without the shim" "$expected" "$(outcome "$kind" "$licence")" &&
check "$kind, $licence licence, with the shim" "$expected" "$(outcome "$kind" "$licence" shim)"
EOF
done <<CASES
shared|right|0
shared|forged|5
static|right|0
static|forged|5
tool|right|0 VALID
tool|forged|5 BAD_SIGNATURE
CASES

# The programs under test call no verifier through the dynamic linker.
test_expect_success 'the programs under test import no verifier' - <<\EOF
for program in "$driver" "$static_driver" "$tool"; do
  check_empty "$(basename "$program") imports no verifier" \
    "$(nm -D --undefined-only "$program" | awk '{ print $NF }' |
       grep -E '^(EVP_DigestVerify|EVP_PKEY_verify|ECDSA_do_verify|ECDSA_verify|mbedtls_)')" || return 1
done
EOF
test_done
