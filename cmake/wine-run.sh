#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own, made on first use.
# Usage: wine-run.sh [--arch win32|win64] [--fresh-server] PROGRAM [ARGS...]
#        wine-run.sh --probe win32|win64|PROGRAM
#
# Each architecture runs through Wine's own loader for it, never through the
# `wine` front end, which starts the 32-bit loader whenever wine32 is
# installed, even on a kernel that cannot execute 32-bit programs:
#   win64  /usr/lib/wine/wine64 (Debian's place; else wine64 on PATH)
#   win32  /usr/lib/wine/wine (wine32:i386; else wine on PATH)
# A prefix holds one architecture: 64-bit programs run in WINEPREFIX (by
# default in the temporary folder), 32-bit ones in WINEPREFIX-win32, made with
# WINEARCH=win32 so they meet 32-bit Wine alone. The architecture is the
# program's own (its PE header) unless --arch names it.
#
# Whether this machine runs an architecture's programs is found out by trying
# its loader (--version). --probe says so in one line: exit status 0 when it
# does; 77 when it does not, with the loader's own words. A test run probes
# once and hands the answer on in SYSID_WINE64 and SYSID_WINE32 ("yes", or
# the reason why not), which are then taken as they are. A program that
# cannot run here is not run: "skip all: REASON" and exit status 77, which
# the tests take as skipped.
#
# With --fresh-server first, it waits for the prefix's running wineserver to
# end, so the program meets a new one: Wine reads the host name once per
# server. After the program it waits for that server to end as well, so a
# server started in a test's namespaces serves no later program.
set -eu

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

# loader ARCH: the path of Wine's loader for ARCH, or nothing.
# (SYSID_WINE_LOADERS names another folder of loaders, for this script's test.)
loaders=${SYSID_WINE_LOADERS:-/usr/lib/wine}
loader() {
  case $1 in
    win64) name=wine64 ;;
    win32) name=wine ;;
  esac
  if [ -x "$loaders/$name" ]; then
    echo "$loaders/$name"
  elif [ "$name" = wine64 ] && [ -z "${SYSID_WINE_LOADERS-}" ]; then
    command -v wine64 2>/dev/null || true
  fi
}

# can_run ARCH: nothing when ARCH's programs run here, else why not (one
# line). SYSID_WINE32 or SYSID_WINE64, when set, is the answer.
can_run() {
  case $1 in
    win64) known=${SYSID_WINE64-} ;;
    win32) known=${SYSID_WINE32-} ;;
  esac
  if [ -n "$known" ]; then
    [ "$known" = yes ] || printf '%s\n' "$known"
    return 0
  fi
  path=$(loader "$1")
  if [ -z "$path" ]; then
    case $1 in
      win64) echo "Wine's 64-bit loader is not installed (package wine64)" ;;
      win32) echo "Wine's 32-bit loader is not installed (package wine32:i386)" ;;
    esac
    return 0
  fi
  if ! said=$("$path" --version 2>&1 </dev/null); then
    printf '%s\n' "$(printf '%s' "$said" | tr '\n' ' ' | sed 's/^[^:]*: [0-9]*: //; s/ *$//')"
  fi
}

describe() {  # describe ARCH: "32-bit" or "64-bit"
  case $1 in win32) echo 32-bit ;; *) echo 64-bit ;; esac
}

if [ "${1-}" = --probe ]; then
  arch=${2-}
  case $arch in
    win32 | win64) ;;
    *) arch=$(pe_arch "$arch") ;;
  esac
  if [ -z "$arch" ]; then
    echo "wine-run.sh: --probe takes win32, win64 or a Windows program" >&2
    exit 64
  fi
  why=$(can_run "$arch")
  if [ -n "$why" ]; then
    echo "$(describe "$arch") Windows programs do not run here: $why"
    exit 77
  fi
  echo "$(describe "$arch") Windows programs run here ($(loader "$arch"))"
  exit 0
fi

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
[ -n "$arch" ] || arch=$(pe_arch "${1-}")
[ -n "$arch" ] || arch=win64
: "${WINEPREFIX:=${TMPDIR:-/tmp}/systemid-wine-$(id -u)}"
case $arch in
  win64) ;;
  win32) WINEPREFIX=$WINEPREFIX-win32 ;;
  *) echo "wine-run.sh: unknown architecture '$arch' (win32 or win64)" >&2; exit 64 ;;
esac
why=$(can_run "$arch")
if [ -n "$why" ]; then
  echo "skip all: $(describe "$arch") Windows programs do not run here: $why"
  exit 77
fi
WINELOADER=$(loader "$arch")
: "${WINEDEBUG:=-all}"
WINEARCH=$arch
export WINEPREFIX WINEDEBUG WINEARCH WINELOADER
mkdir -p "$WINEPREFIX"
# Two tests starting at once must not both build the prefix. What wineboot
# says is kept, and shown when no prefix came of it.
flock "$WINEPREFIX/.init-lock" sh -c '
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" "$WINELOADER" wineboot --init >"$WINEPREFIX/.wineboot.log" 2>&1
    echo "exit status $?" >>"$WINEPREFIX/.wineboot.log"
    wineserver --wait
  fi'
if ! grep -q -x "#arch=$arch" "$WINEPREFIX/system.reg" 2>/dev/null; then
  echo "wine-run.sh: no $arch prefix could be made in $WINEPREFIX; $WINELOADER wineboot --init said:" >&2
  sed 's/^/  /' "$WINEPREFIX/.wineboot.log" >&2 2>/dev/null || echo "  (nothing)" >&2
  exit 69
fi
if [ "$fresh" = yes ]; then
  wineserver --wait
  status=0
  "$WINELOADER" "$@" || status=$?
  wineserver --wait
  exit "$status"
fi
exec "$WINELOADER" "$@"
