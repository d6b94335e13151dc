#!/bin/sh
# systemid-licence pubkey --format: for each language, what it prints for a
# private key (plain and encrypted) and for a key ring of two public keys is
# taken by that language's compiler or interpreter (cc, c++, fpc, python3;
# one that is not installed skips its cases, saying so), and the constant
# holds exactly the PEM text: pubkey's own output, the ring file as written.
# Usage errors and refused key files print nothing on standard output.
#
# Usage: pubkey_format_e2e.sh SYSTEMID-LICENCE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
if [ $# -ne 1 ]; then
  echo "usage: $0 SYSTEMID-LICENCE" >&2
  exit 64
fi
tool=$(realpath "$1")
test_require openssl  # decrypts the key for a plain one
work=$(mktemp -d "${TMPDIR:-/tmp}/pubkey-format-e2e.XXXXXX")
test_when_finished 'rm -rf "$work"'
cd "$work" || exit 1

test_expect_success 'setup: an encrypted key, the same key plain, and a ring of two public keys' - <<\EOF2
printf 'a passphrase of this test\n' >pass.txt && chmod 600 pass.txt &&
"$tool" keygen encrypted.pem encrypted.pub --passphrase-file pass.txt >/dev/null 2>&1 &&
openssl pkey -in encrypted.pem -passin file:pass.txt -out plain.pem 2>/dev/null &&
chmod 600 plain.pem &&
"$tool" pubkey plain.pem >plain.pub &&
check "the plain key's public key is the encrypted one's" "$(cat encrypted.pub)" "$(cat plain.pub)" &&
"$tool" keygen other.pem other.pub --passphrase-file pass.txt >/dev/null 2>&1 &&
cat encrypted.pub other.pub >ring.pem &&
check "the ring holds two keys" 2 "$(grep -c 'BEGIN PUBLIC KEY' ring.pem)"
EOF2

# build FORMAT CONSTANT-FILE: a program in folder FORMAT that prints the
# constant's value, run by the command ./FORMAT/run; its tool's output on
# failure.
build() {
  rm -rf "$1" && mkdir "$1" &&
  case $1 in
    c)
      cp "$2" c/vendor_key.h &&
      printf '%s\n' '#include <stdio.h>' '#include "vendor_key.h"' \
        'int main(void) { return fputs(VENDOR_PUBLIC_KEY, stdout) < 0; }' >c/main.c &&
      cc -std=c99 -Wall -Wextra -pedantic -Werror -o c/run c/main.c 2>c/log ;;
    cpp)
      cp "$2" cpp/vendor_key.hpp &&
      printf '%s\n' '#include <cstdio>' '#include "vendor_key.hpp"' \
        'int main() { return std::fputs(kVendorPublicKey, stdout) < 0; }' >cpp/main.cpp &&
      c++ -std=c++17 -Wall -Wextra -pedantic -Werror -o cpp/run cpp/main.cpp 2>cpp/log ;;
    pascal)
      cp "$2" pascal/vendor_key.inc &&
      printf '%s\n' 'program run;' '{$I vendor_key.inc}' 'begin' '  Write(VendorPublicKey);' \
        'end.' >pascal/run.dpr &&
      fpc -Mdelphi -vw -Sew -FEpascal -FUpascal pascal/run.dpr >pascal/log 2>&1 ;;
    python)
      cp "$2" python/vendor_key.py &&
      printf '#!/bin/sh\nPYTHONPATH=%s exec python3 -c "import sys, vendor_key; sys.stdout.write(vendor_key.VENDOR_PUBLIC_KEY)"\n' \
        "$work/python" >python/run && chmod +x python/run 2>python/log ;;
  esac || { cat "$1/log"; return 1; }
}

# The table: format | the program it needs | key file | passphrase file
# (- none) | the file whose text the constant must hold.
while IFS='|' read -r format needs key passphrase expected; do
  [ -n "$format" ] || continue
  what="--format $format of $key"
  test_expect_success "$needs" "$what: compiles and holds the PEM text" - <<\EOF2
set -- pubkey --format "$format" "$key" &&
if [ "$passphrase" != - ]; then set -- "$@" --passphrase-file "$passphrase"; fi &&
"$tool" "$@" >constant 2>err &&
check_empty "$what: nothing on standard error" "$(cat err)" &&
check_empty "$what: no private key in it" "$(grep PRIVATE constant)" &&
build "$format" constant &&
"./$format/run" >value &&
check "$what: the constant's value is the PEM text, byte for byte" same \
  "$(cmp -s value "$expected" && echo same || { diff value "$expected"; echo differs; })"
EOF2
done <<TABLE
c|cc|plain.pem|-|plain.pub
c|cc|encrypted.pem|pass.txt|encrypted.pub
c|cc|ring.pem|-|ring.pem
cpp|c++|plain.pem|-|plain.pub
cpp|c++|ring.pem|-|ring.pem
pascal|fpc|encrypted.pem|pass.txt|encrypted.pub
pascal|fpc|ring.pem|-|ring.pem
python|python3|plain.pem|-|plain.pub
python|python3|ring.pem|-|ring.pem
TABLE

test_expect_success "without --format: today's PEM of a private key, a public key refused" - <<\EOF2
check "pubkey prints the PEM" "$(cat plain.pub)" "$("$tool" pubkey plain.pem)" &&
code=$("$tool" pubkey plain.pub >out 2>/dev/null; echo $?) &&
check "a public key without --format: refused" 65 "$code" &&
check_empty "a public key without --format: nothing printed" "$(cat out)"
EOF2

# Refusals: label | exit status | a line standard error must hold | the
# arguments after pubkey (words).
printf 'junk\n' >junk.pem
{ cat plain.pub; cat plain.pem; } >ring-and-private.pem
{ cat plain.pub; printf -- '-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n'; } >bad-second.pem
while IFS='|' read -r label code line args; do
  [ -n "$label" ] || continue
  test_expect_success "$label" - <<\EOF2
# shellcheck disable=SC2086 # the arguments are words
status=$("$tool" pubkey $args >out 2>err; echo $?) &&
check "$label: exit status" "$code" "$status" &&
check_empty "$label: nothing on standard output" "$(cat out)" &&
check "$label: standard error says" yes "$(grep -q -x -F -e "$line" err && echo yes || { cat err; echo no; })"
EOF2
done <<TABLE
an unknown format names the formats|64|--format "java" is not a format: give c, cpp, pascal or python.|--format java plain.pem
--format given twice|64|--format given twice.|--format c --format c plain.pem
--format without a key file|64|pubkey needs one file: KEY.pem.|--format c
a file that is no key|65|The key "junk.pem" is neither a public nor a private key in PEM form.|--format c junk.pem
a ring with a private key after it: refused, the private key never printed|65|The key "ring-and-private.pem" holds public keys and a private key: give a file of public keys alone, or the private key alone.|--format c ring-and-private.pem
a ring whose second key is no key|65|The key "bad-second.pem" is not a P-256 public key or a key ring of them: key 2 of the key ring is not a P-256 public key (PEM PUBLIC KEY).|--format python bad-second.pem
TABLE
test_done
