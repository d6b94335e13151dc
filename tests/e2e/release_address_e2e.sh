#!/bin/sh
# scripts/release.sh refuses, before it installs or builds anything, a
# release without a sales address of the vendor's own: none given, or a
# placeholder (the build's default and other example addresses), each way
# of giving one; one line says how to give it.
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

# label | environment's SYSID_SALES_EMAIL | arguments
while IFS='|' read -r label env args; do
  [ -n "$label" ] || continue
  # shellcheck disable=SC2086
  err=$(env -u SYSID_SALES_EMAIL ${env:+SYSID_SALES_EMAIL=$env} sh "$release" $args 2>&1 >/dev/null)
  code=$?
  check "$label: exit status" 64 "$code"
  check "$label: one line" 1 "$(printf '%s\n' "$err" | wc -l)"
  case $err in
    *"--sales-email ADDRESS or SYSID_SALES_EMAIL=ADDRESS"*) check "$label: says how" yes yes ;;
    *) check "$label: says how" "--sales-email ADDRESS or SYSID_SALES_EMAIL=ADDRESS" "$err" ;;
  esac
done <<'CASES'
no address||linux
no address, every platform||
the build's default, from the environment|sales@example.com|linux
the build's default, as an argument||--sales-email sales@example.com linux
an example address, as a CMake option||linux -DSYSID_SALES_EMAIL=orders@shop.example.org
an example address, a subdomain|licences@eu.example.net|windows
CASES
test_done
