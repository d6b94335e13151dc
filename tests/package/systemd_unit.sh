#!/bin/sh
# The licence service's systemd unit (packaging/systemid-licence.service):
# systemd-analyze verify takes it, and its command line, with %d the
# credentials folder as systemd fills it (the key, its passphrase and the
# tokens file, each 0400), starts the service, whose /healthz answers.
# Usage: systemd_unit.sh PATH-TO-systemid-licence
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
tool=$1
unit=$here/../../packaging/systemid-licence.service
work=$h_tmp/unit
mkdir -p "$work"
command -v systemd-analyze >/dev/null 2>&1 && test_set_prereq SYSTEMD_ANALYZE
test_require curl

test_expect_success SYSTEMD_ANALYZE 'systemd-analyze verify takes the unit (its program the one built)' '
  sed "s|/usr/bin/systemid-licence|$tool|" "$unit" >"$work/systemid-licence.service" &&
  { systemd-analyze verify "$work/systemid-licence.service" >"$work/verify" 2>&1 && code=0 ||
    code=$?; } &&
  check "its status ($(cat "$work/verify"))" 0 "$code" &&
  check_empty "nothing to say" "$(cat "$work/verify")"
'

test_expect_success 'the unit: what the packaged service is started with' '
  check "DynamicUser, its state folder, the protections" 7 \
    "$(grep -c -x -e DynamicUser=yes -e StateDirectory=systemid-licence -e ProtectSystem=strict \
      -e ProtectHome=yes -e PrivateTmp=yes -e NoNewPrivileges=yes \
      -e LoadCredential=passphrase:/etc/systemid-licence/passphrase "$unit")" &&
  check "not enabled by the package: no preset, WantedBy only for systemctl enable" \
    "WantedBy=multi-user.target" "$(sed -n "/^\[Install\]/,\$p" "$unit" | grep "=")"
'

test_expect_success 'its command line, with the credentials as systemd gives them, starts the service' '
  mkdir -m 700 "$work/credentials" "$work/state" &&
  printf "a passphrase of the test\n" >"$work/credentials/passphrase" &&
  chmod 600 "$work/credentials/passphrase" &&
  "$tool" keygen --passphrase-file "$work/credentials/passphrase" "$work/credentials/key" \
    "$work/public.pem" >/dev/null 2>&1 &&
  "$tool" token new ops admin >"$work/ops.token" 2>"$work/credentials/tokens" &&
  chmod 400 "$work/credentials/key" "$work/credentials/passphrase" "$work/credentials/tokens" &&
  line=$(sed -n "s/^ExecStart=//p" "$unit" | sed -e "s|%d|$work/credentials|g" \
    -e "s|/var/lib/systemid-licence|$work/state|" -e "s|127.0.0.1:8080|127.0.0.1:0|" \
    -e "s|^/usr/bin/systemid-licence|$tool|") &&
  { CREDENTIALS_DIRECTORY=$work/credentials $line 2>"$work/log" & pid=$!; } &&
  test_when_finished "kill $pid 2>/dev/null; :" &&
  tries=0 && url= &&
  while [ -z "$url" ] && [ $tries -lt 100 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1; tries=$((tries + 1))
    url=$(sed -n "s/^[^ ]* listening on \(http:\/\/.*\)$/\1/p" "$work/log" | head -n 1)
  done &&
  check "it listens" yes "$([ -n "$url" ] && echo yes || cat "$work/log")" &&
  check "healthz" 200 "$(curl -s -m 10 -o /dev/null -w "%{http_code}" "$url/healthz")" &&
  check "the ledger in its state folder" yes "$([ -f "$work/state/ledger.sqlite3" ] && echo yes)" &&
  check "no warning of an unencrypted key" 0 "$(grep -c "not encrypted" "$work/log")"
'

test_done
