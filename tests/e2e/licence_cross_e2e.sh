#!/bin/sh
# Licences issued on one system and checked on the other: keys made and
# licences issued with systemid-licence on Linux (libcrypto) and under Wine
# (CNG), each checked through libsystemid.so and systemid.dll. The
# signature is shown to verify by the fields the library hands out (only for
# a verified licence) and by the check stopping at the product, which comes
# after the signature; an altered copy of each licence is the control.
# Usage: licence_cross_e2e.sh PATH-TO-wine-run.sh systemid-licence.exe WIN-DRIVER.exe
#                             LINUX-systemid-licence LINUX-DRIVER
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
runner=$1 windows_signer=$2 windows_driver=$3 linux_signer=$4 linux_driver=$5
test_require_wine "$runner" "$windows_driver"
if [ ! -x "$linux_signer" ] || [ ! -x "$linux_driver" ]; then
  test_skip_all "no Linux build at $(dirname "$linux_driver")"
fi
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')

# Each system's programs, and how they name a file.
linux() { "$@"; }
windows() { "$runner" "$@" 2>/dev/null | tr -d '\r'; }
linux_path() { echo "$work/$1"; }
program() { # SYSTEM signer|driver
  case $1-$2 in
    linux-signer) echo "$linux_signer" ;;
    linux-driver) echo "$linux_driver" ;;
    windows-signer) echo "$windows_signer" ;;
    windows-driver) echo "$windows_driver" ;;
  esac
}
windows_path() { echo "Z:$work/$1"; }

# Keys made on each system; licences signed on each system with each key.
linux "$linux_signer" keygen "$(linux_path linux.key)" "$(linux_path linux.pub)"
windows "$windows_signer" keygen "$(windows_path windows.key)" "$(windows_path windows.pub)"
check "Linux private key mode" 600 "$(stat -c %a "$work/linux.key")"
for key in linux windows; do
  for signer in linux windows; do
    # Recorded in a ledger of the test's own on Linux; Wine has no SQLite
    # for the Windows build's ledger.
    case $signer in
      linux) ledger="--ledger $(linux_path ledger.sqlite3)" ;;
      windows) ledger=--no-ledger ;;
    esac
    # shellcheck disable=SC2086
    "$signer" "$(program "$signer" signer)" issue --key "$("${signer}_path" $key.key)" \
      --product "Cross Product" --feature made-here --id 0000-0000-5352-5631- $ledger \
      -o "$("${signer}_path" "$key-$signer.lic")"
    sed 's/made-here/made-there/' "$work/$key-$signer.lic" >"$work/$key-$signer.altered"
  done
done

for key in linux windows; do
  for signer in linux windows; do
    for checker in linux windows; do
      case_=$key-$signer
      label="key of $key, signed on $signer, checked on $checker"
      driver=$(program "$checker" driver)
      lic=$("${checker}_path" "$case_.lic")
      altered=$("${checker}_path" "$case_.altered")
      pub=$("${checker}_path" "$key.pub")
      check "$label: field" "9${t}made-here" "$("$checker" "$driver" field "$lic" "$pub" Feature 0)"
      check "$label: other product" "4" \
        "$("$checker" "$driver" check "$lic" "$pub" "Another" 1780000000 any | cut -f1)"
      check "$label: altered field" "-3$t" "$("$checker" "$driver" field "$altered" "$pub" Feature 0)"
      check "$label: altered check" "5" \
        "$("$checker" "$driver" check "$altered" "$pub" "Another" 1780000000 any | cut -f1)"
    done
  done
done
test_done
