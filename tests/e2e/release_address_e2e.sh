#!/bin/sh
# scripts/release.sh refuses, before it installs or builds anything, a
# release without a sales address that can receive mail: none given, no
# domain, or a domain reserved for tests and examples (RFC 2606, RFC 6761),
# the build's default among them, each way of giving one; one line names
# where it came from, why, and how to give one. Addresses in other domains,
# the vendor's own and look-alikes of the reserved ones, are taken.
# Usage: release_address_e2e.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
# The script runs from a copy whose install-deps.sh only says it was
# reached: a release that failed to refuse installs and builds nothing here.
work=$(mktemp -d "${TMPDIR:-/tmp}/release-address.XXXXXX")
test_when_finished 'rm -rf "$work"'
mkdir "$work/scripts"
cp "$here/../../scripts/release.sh" "$work/scripts/release.sh"
printf 'echo "install-deps reached" >&2\nexit 99\n' >"$work/scripts/install-deps.sh"
release=$work/scripts/release.sh

# label | environment's SYSID_SALES_EMAIL | arguments | the option the
# refusal names, "-" when it names none (no address), or "accepted": the
# script went on to install its tools. A refused address that cannot
# receive mail is refused as such.
while IFS='|' read -r label env args named; do
  [ -n "$label" ] || continue
  # shellcheck disable=SC2086
  err=$(env -u SYSID_SALES_EMAIL ${env:+SYSID_SALES_EMAIL=$env} sh "$release" $args 2>&1 >/dev/null)
  code=$?
  if [ "$named" = accepted ]; then
    check "$label: accepted, the release goes on" "99|install-deps reached" "$code|$err"
    continue
  fi
  check "$label: exit status" 64 "$code"
  check "$label: one line" 1 "$(printf '%s\n' "$err" | wc -l)"
  case $err in
    *"--sales-email ADDRESS or SYSID_SALES_EMAIL=ADDRESS"*) check "$label: says how" yes yes ;;
    *) check "$label: says how" "--sales-email ADDRESS or SYSID_SALES_EMAIL=ADDRESS" "$err" ;;
  esac
  case $named in
    -) ;;
    *) check "$label: names where the address came from" "release.sh: $named:" "${err%%: *}: $(printf '%s' "${err#*: }" | cut -d: -f1):" ;;
  esac
  case $label in
    *reserved*)
      case $err in
        *"cannot receive mail"*) check "$label: says why" yes yes ;;
        *) check "$label: says why" "... cannot receive mail ..." "$err" ;;
      esac ;;
  esac
done <<'CASES'
no address||linux|-
no address, every platform|||-
reserved: the build's default, from the environment|sales@example.com|linux|SYSID_SALES_EMAIL
reserved: the build's default, as an argument||--sales-email sales@example.com linux|--sales-email
reserved: example.org's subdomain, as a CMake option||linux -DSYSID_SALES_EMAIL=orders@shop.example.org|-DSYSID_SALES_EMAIL
reserved: example.net's subdomain, from the environment|licences@eu.example.net|windows|SYSID_SALES_EMAIL
reserved: .test||--sales-email sales@quorvane.test linux|--sales-email
reserved: .example, in capitals||--sales-email sales@Quorvane.EXAMPLE|--sales-email
reserved: .invalid, with a trailing dot||--sales-email sales@quorvane.invalid.|--sales-email
reserved: .localhost||--sales-email sales@shop.localhost|--sales-email
reserved: localhost itself, with a trailing dot|sales@localhost.||SYSID_SALES_EMAIL
reserved: EXAMPLE.COM in capitals, with a trailing dot||--sales-email SALES@EXAMPLE.COM.|--sales-email
reserved: the default in angle brackets after a name||--sales-email Sales<sales@example.com>|--sales-email
reserved: .invalid, with two trailing dots||--sales-email sales@quorvane.invalid..|--sales-email
not an address: no @||--sales-email sales.quorvane.com|--sales-email
not an address: no domain||--sales-email sales@|--sales-email
a domain of the vendor's own||--sales-email sales@quorvane.com linux|accepted
from the environment, the argument overriding it|sales@example.com|--sales-email sales@quorvane.com|accepted
a domain that only begins like a reserved one||--sales-email sales@example.co.uk|accepted
a domain with "test" in a label, not the last||--sales-email sales@test.quorvane.de|accepted
a domain ending in example.com's letters, not a subdomain||--sales-email sales@myexample.com|accepted
a domain of the vendor's own in angle brackets after a name||--sales-email Sales<sales@quorvane.com>|accepted
CASES

# White space the table cannot hold: the default with a space after it, as
# pasted, is refused all the same; the vendor's own so is taken.
err=$(env SYSID_SALES_EMAIL="sales@example.com " sh "$release" linux 2>&1 >/dev/null)
code=$?
check "the default with a space after it: refused as reserved" "64|cannot receive mail" \
  "$code|$(printf '%s' "$err" | grep -o 'cannot receive mail')"
err=$(env SYSID_SALES_EMAIL="Sales <sales@quorvane.com> " sh "$release" linux 2>&1 >/dev/null)
code=$?
check "a name, the vendor's own address and a space: accepted" "99|install-deps reached" \
  "$code|$err"
test_done
