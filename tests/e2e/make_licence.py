# make_licence.py: key pairs and signed licences for the tests, made with
# openssl as docs/licence-format.md issues them (ECDSA P-256, SHA-256, the
# signature as base64 of r || s).
#
#   make_licence.py key DIR                  makes DIR/private.pem (0600) and DIR/public.pem
#   make_licence.py licence PRIVATE.pem FIELD...
#                                            prints a licence with the FIELDs
#                                            ("Name: value", in order), signed
#   make_licence.py revocations PRIVATE.pem FIELD...
#                                            prints a revocation list so
#
# Imported by the Python tests for key(), key_id(), licence() and
# revocations().
import base64
import hashlib
import os
import subprocess
import sys
import tempfile


def key(folder):
    """Makes a fresh key pair in FOLDER; returns (private path, public PEM text)."""
    private = os.path.join(folder, "private.pem")
    public = os.path.join(folder, "public.pem")
    old = os.umask(0o077)
    try:
        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-out", private], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.umask(old)
    subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", public],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(public, encoding="ascii") as text:
        return private, text.read()


def _raw_signature(der):
    """The 64-byte r || s of a DER ECDSA P-256 signature."""
    def element(data, at, tag):
        if data[at] != tag or data[at + 1] > 0x7F:
            raise ValueError("not an ECDSA P-256 signature in DER")
        end = at + 2 + data[at + 1]
        return data[at + 2:end], end

    sequence, _ = element(der, 0, 0x30)
    r, after_r = element(sequence, 0, 0x02)
    s, _ = element(sequence, after_r, 0x02)
    return b"".join(int.from_bytes(n, "big").to_bytes(32, "big") for n in (r, s))


def key_id(public_pem):
    """The Key-Id of PUBLIC_PEM: SHA256: and the base64 of the SHA-256 digest
    of its DER form (the base64 between the PEM lines)."""
    body = "".join(line for line in public_pem.splitlines() if not line.startswith("-----"))
    return "SHA256:" + base64.b64encode(hashlib.sha256(base64.b64decode(body)).digest()).decode()


def _signed_block(what, private, fields):
    """The block "-----BEGIN SYSTEMID WHAT-----" of FIELDS, signed with PRIVATE."""
    signed = "".join(field + "\n" for field in fields).encode("utf-8")
    # A revocation list signs its BEGIN line too, which tells it from a licence.
    begin = ("-----BEGIN SYSTEMID %s-----\n" % what).encode("utf-8")
    message_bytes = begin + signed if what == "REVOCATIONS" else signed
    with tempfile.TemporaryDirectory() as work:
        message = os.path.join(work, "fields")
        signature = os.path.join(work, "signature.der")
        with open(message, "wb") as out:
            out.write(message_bytes)
        subprocess.run(["openssl", "dgst", "-sha256", "-sign", private, "-out", signature,
                        message], check=True, stdout=subprocess.DEVNULL)
        with open(signature, "rb") as der:
            raw = _raw_signature(der.read())
    return ("-----BEGIN SYSTEMID %s-----\n" % what + signed.decode("utf-8") +
            "Signature: " + base64.b64encode(raw).decode("ascii") +
            "\n-----END SYSTEMID %s-----\n" % what)


def licence(private, fields):
    """The licence text of FIELDS ("Name: value" lines), signed with PRIVATE."""
    return _signed_block("LICENCE", private, fields)


def revocations(private, fields):
    """The revocation list of FIELDS (Issued, Sequence, Revoked..., Key-Id),
    signed with PRIVATE as a licence is."""
    return _signed_block("REVOCATIONS", private, fields)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "key":
        key(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "licence":
        sys.stdout.write(licence(sys.argv[2], sys.argv[3:]))
    elif len(sys.argv) >= 4 and sys.argv[1] == "revocations":
        sys.stdout.write(revocations(sys.argv[2], sys.argv[3:]))
    else:
        sys.exit("usage: make_licence.py key DIR | licence PRIVATE.pem FIELD... | "
                 "revocations PRIVATE.pem FIELD...")
