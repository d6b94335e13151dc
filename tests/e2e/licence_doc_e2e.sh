#!/bin/sh
# docs/licence-format.md against openssl: its example licence must verify
# with its public key, and its issuing commands, run on a fresh key, must
# give a licence that verifies too. The blocks are taken from the page (each
# follows a "<!-- doc-test: NAME -->" line); the signature is checked with
# this test's own reading of the format as well as with the page's commands.
# Usage: licence_doc_e2e.sh PATH-TO-licence-format.md
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
doc=$1
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
# The page says "python3": Debian's, whatever else is on the PATH.
PATH=$work/bin:$PATH
export PATH

# block NAME: the fenced block after the page's marker NAME.
block() {
  awk -v name="$1" '
    $0 == "<!-- doc-test: " name " -->" { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$doc"
}

# run_block NAME DIR: runs the page's shell block NAME in DIR; prints its
# output and exit code.
run_block() {
  block "$1" >"$work/$1.sh"
  (cd "$2" && sh -e "$work/$1.sh" 2>&1; echo "exit $?")
}

# verify TEXT PUBLIC-KEY [WHAT]: openssl's verdict on the signature of the
# licence (or, WHAT REVOCATIONS, the revocation list) in TEXT, with the
# signed bytes and the DER signature made here, not by the page.
verify() {
  /usr/bin/python3 - "$1" "$2" "${3-LICENCE}" <<'EOF'
import base64, subprocess, sys, tempfile
lines = [line.rstrip(" \t\r") for line in open(sys.argv[1], encoding="utf-8").read().split("\n")]
what = sys.argv[3]
begin = lines.index("-----BEGIN SYSTEMID %s-----" % what)
end = lines.index("-----END SYSTEMID %s-----" % what, begin)
*fields, last = lines[begin + 1:end]
# A revocation list signs its BEGIN line too.
if what == "REVOCATIONS":
    fields.insert(0, lines[begin])
if not last.startswith("Signature: "):
    sys.exit("no Signature line last")
raw = base64.b64decode(last[len("Signature: "):], validate=True)
if len(raw) != 64:
    sys.exit("the signature is not 64 bytes")

def der_integer(number):
    body = number.to_bytes(33, "big").lstrip(b"\0") or b"\0"
    if body[0] >= 0x80:
        body = b"\0" + body
    return b"\x02" + bytes([len(body)]) + body

sequence = der_integer(int.from_bytes(raw[:32], "big")) + der_integer(int.from_bytes(raw[32:], "big"))
with tempfile.NamedTemporaryFile() as message, tempfile.NamedTemporaryFile() as signature:
    message.write("".join(field + "\n" for field in fields).encode("utf-8"))
    message.flush()
    signature.write(b"\x30" + bytes([len(sequence)]) + sequence)
    signature.flush()
    result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", sys.argv[2],
                             "-signature", signature.name, message.name],
                            capture_output=True, text=True)
    print(result.stdout.strip())
EOF
}

test_expect_success "setup: python3 on the PATH, the page's example and its scripts" - <<\EOF
mkdir "$work/bin" &&
ln -s /usr/bin/python3 "$work/bin/python3" &&
example=$work/example &&
mkdir "$example" &&
block example-licence >"$example/licence.txt" &&
block example-public-key >"$example/licence-public.pem" &&
block raw_to_der.py >"$example/raw_to_der.py" &&
fresh=$work/fresh &&
mkdir "$fresh" &&
block der_to_raw.py >"$fresh/der_to_raw.py" &&
block raw_to_der.py >"$fresh/raw_to_der.py"
EOF

test_expect_success "the page's example licence verifies with its public key" - <<\EOF
check "example: first line" "-----BEGIN SYSTEMID LICENCE-----" "$(head -n 1 "$example/licence.txt")" &&
check "example: last line" "-----END SYSTEMID LICENCE-----" "$(tail -n 1 "$example/licence.txt")" &&
check "example: public key" "-----BEGIN PUBLIC KEY-----" "$(head -n 1 "$example/licence-public.pem")" &&
check "example verifies" "Verified OK" "$(verify "$example/licence.txt" "$example/licence-public.pem")" &&
check "example verifies by the page's check" "Verified OK
exit 0" "$(run_block check "$example")"
EOF

# An altered example, and the example in an e-mail with CR LF line ends.
test_expect_success "an altered example fails; the example in an e-mail with CR LF line ends verifies" - <<\EOF
sed 's/Munich/Munick/' "$example/licence.txt" >"$work/altered.txt" &&
check "altered example fails" "Verification failure" "$(verify "$work/altered.txt" "$example/licence-public.pem")" &&
cp "$work/altered.txt" "$example/licence.txt" &&
check "altered example fails the page's check" "Verification failure
exit 1" "$(run_block check "$example")" &&
{ printf 'Hello,\r\n\r\n' && block example-licence | sed 's/$/  \r/' && printf '\r\nRegards\r\n'; } >"$example/licence.txt" &&
check "example in an e-mail verifies by the page's check" "Verified OK
exit 0" "$(run_block check "$example")"
EOF

# The page's issuing commands on a fresh key.
test_expect_success "the page's key commands make a PKCS#8 private key, owner-only, and its public key" - <<\EOF
check "keygen runs" "exit 0" "$(run_block keygen "$fresh")" &&
check "private key: PKCS#8" "-----BEGIN PRIVATE KEY-----" "$(head -n 1 "$fresh/licence-private.pem")" &&
check "private key: mode 0600" "600" "$(stat -c %a "$fresh/licence-private.pem")" &&
check "public key: SubjectPublicKeyInfo" "-----BEGIN PUBLIC KEY-----" "$(head -n 1 "$fresh/licence-public.pem")"
EOF

test_expect_success "the page's issuing commands give a licence that verifies with the fresh key only" - <<\EOF
check "issue runs" "exit 0" "$(run_block issue "$fresh")" &&
check "issued licence: signature line" "1" "$(grep -cE '^Signature: [A-Za-z0-9+/]{86}==$' "$fresh/licence.txt")" &&
check "issued licence: Key-Id line, the key's fingerprint" "1" "$(grep -cE '^Key-Id: SHA256:[A-Za-z0-9+/]{43}=$' "$fresh/licence.txt")" &&
check "issued licence verifies" "Verified OK" "$(verify "$fresh/licence.txt" "$fresh/licence-public.pem")" &&
check "issued licence verifies by the page's check" "Verified OK
exit 0" "$(run_block check "$fresh")" &&
check "issued licence fails with the example's key" "Verification failure" \
  "$(verify "$fresh/licence.txt" "$example/licence-public.pem")"
EOF

# The page's revocation list commands on the same key: the list's signature
# covers its BEGIN line and its field lines, so it verifies as a list and
# never as a licence.
test_expect_success "the page's revocation list commands give a list that verifies with the fresh key" - <<\EOF
check "revocations runs" "exit 0" "$(run_block revocations "$fresh")" &&
check "the list: BEGIN line" "-----BEGIN SYSTEMID REVOCATIONS-----" "$(head -n 1 "$fresh/revocations.txt")" &&
check "the list: END line" "-----END SYSTEMID REVOCATIONS-----" "$(tail -n 1 "$fresh/revocations.txt")" &&
check "the list: Key-Id line, the key's fingerprint" "1" \
  "$(grep -cE '^Key-Id: SHA256:[A-Za-z0-9+/]{43}=$' "$fresh/revocations.txt")" &&
check "the list verifies" "Verified OK" \
  "$(verify "$fresh/revocations.txt" "$fresh/licence-public.pem" REVOCATIONS)" &&
check "the list fails with the example's key" "Verification failure" \
  "$(verify "$fresh/revocations.txt" "$example/licence-public.pem" REVOCATIONS)" &&
sed 's/^-----\(BEGIN\|END\) SYSTEMID REVOCATIONS-----$/-----\1 SYSTEMID LICENCE-----/' \
  "$fresh/revocations.txt" >"$work/list-as-licence.txt" &&
check "the list renamed is no licence" "Verification failure" \
  "$(verify "$work/list-as-licence.txt" "$fresh/licence-public.pem")"
EOF

test_done
