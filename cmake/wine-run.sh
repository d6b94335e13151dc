#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own, made on first use.
# Usage: wine-run.sh [--arch win32|win64] [--fresh-server] PROGRAM [ARGS...]
# A prefix holds one architecture: 64-bit programs run in WINEPREFIX (by
# default in the temporary folder), 32-bit ones in WINEPREFIX-win32, made with
# WINEARCH=win32 so they meet 32-bit Wine alone. The architecture is the
# program's own (its PE header) unless --arch names it.
# With --fresh-server first, it waits for the prefix's running wineserver to
# end, so the program meets a new one: Wine reads the host name once per
# server. After the program it waits for that server to end as well, so a
# server started in a test's namespaces serves no later program.
set -eu
arch=""
if [ "${1-}" = --arch ]; then
  arch=${2-}
  shift 2
fi
fresh=no
if [ "${1-}" = --fresh-server ]; then
  fresh=yes
  shift
fi

# pe_arch FILE: win32 or win64 from the machine field of a PE file's header,
# nothing for any other file.
pe_arch() {
  [ -f "$1" ] || return 0
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$pe" ] || return 0
  case $(od -An -tx1 -j"$pe" -N6 "$1" 2>/dev/null | tr -d ' \n') in
    504500004c01) echo win32 ;;  # "PE\0\0", IMAGE_FILE_MACHINE_I386
    504500006486) echo win64 ;;  # "PE\0\0", IMAGE_FILE_MACHINE_AMD64
  esac
}
[ -n "$arch" ] || arch=$(pe_arch "${1-}")
[ -n "$arch" ] || arch=win64
: "${WINEPREFIX:=${TMPDIR:-/tmp}/systemid-wine-$(id -u)}"
case $arch in
  win64) ;;
  win32) WINEPREFIX=$WINEPREFIX-win32 ;;
  *) echo "wine-run.sh: unknown architecture '$arch' (win32 or win64)" >&2; exit 64 ;;
esac
: "${WINEDEBUG:=-all}"
WINEARCH=$arch
export WINEPREFIX WINEDEBUG WINEARCH
mkdir -p "$WINEPREFIX"
# Two tests starting at once must not both build the prefix.
flock "$WINEPREFIX/.init-lock" sh -c '
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi'
if ! grep -q -x "#arch=$arch" "$WINEPREFIX/system.reg" 2>/dev/null; then
  echo "wine-run.sh: $WINEPREFIX is not a $arch prefix (is wine32:i386 installed for win32?)" >&2
  exit 69
fi
if [ "$fresh" = yes ]; then
  wineserver --wait
  status=0
  wine "$@" || status=$?
  wineserver --wait
  exit "$status"
fi
exec wine "$@"
