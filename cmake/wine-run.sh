#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own, made on first use.
# WINEPREFIX may name the prefix; by default it lives in the temporary folder.
# With --fresh-server first, it waits for the prefix's running wineserver to
# end, so the program meets a new one: Wine reads the host name once per
# server. After the program it waits for that server to end as well, so a
# server started in a test's namespaces serves no later program.
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/systemid-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
mkdir -p "$WINEPREFIX"
# Two tests starting at once must not both build the prefix.
flock "$WINEPREFIX/.init-lock" sh -c '
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi'
if [ "${1-}" = --fresh-server ]; then
  shift
  wineserver --wait
  status=0
  wine "$@" || status=$?
  wineserver --wait
  exit "$status"
fi
exec wine "$@"

