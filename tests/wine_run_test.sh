#!/bin/sh
# cmake/wine-run.sh over fake Wine loaders: which loader runs a program of
# each architecture, how it finds out that this machine cannot run one and
# says why, and what it reports when no prefix can be made. The fakes are
# shell scripts in a folder of their own (SYSID_WINE_LOADERS), with a
# wineserver that does nothing ahead on PATH; no Wine is needed.
# Usage: wine_run_test.sh PATH-TO-wine-run.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
run=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-run-test.XXXXXX")
test_when_finished 'rm -rf "$work"'
unset SYSID_WINE32 SYSID_WINE64

# A PE header's first bytes: "MZ", the header's offset (64) at 60, then
# "PE\0\0" and the machine type.
pe() {  # pe FILE i386|amd64
  case $2 in i386) machine='\114\001' ;; amd64) machine='\144\206' ;; esac
  { printf 'MZ'; head -c 58 /dev/zero; printf '\100\000\000\000'; printf "PE\\000\\000$machine"; } >"$1"
}
pe "$work/x86.exe" i386
pe "$work/x64.exe" amd64

# loaders NAME KIND...: a folder NAME of fake loaders, each KIND one of
#   wine64-works  a 64-bit loader that makes a win64 prefix and runs programs
#   wine-works    the same for 32-bit
#   wine-noexec   a 32-bit loader the kernel cannot execute
#   wine64-noboot a 64-bit loader whose wineboot fails with a message
loaders() {
  dir=$work/$1
  shift
  mkdir -p "$dir"
  for kind; do
    name=${kind%%-*} arch=win64
    [ "$name" = wine ] && arch=win32
    case $kind in
      *-works) body='case $1 in
  --version) echo wine-fake ;;
  wineboot) printf "#arch=%s\n" "'$arch'" >"$WINEPREFIX/system.reg" ;;
  *) echo "'$name' ran: $* (WINEARCH=$WINEARCH, WINELOADER=$WINELOADER)" ;;
esac' ;;
      *-noboot) body='case $1 in
  --version) echo wine-fake ;;
  wineboot) echo "could not load ntdll.so: no such file"; exit 1 ;;
esac' ;;
      *-noexec) body='echo "Exec format error" >&2; exit 126' ;;
    esac
    printf '#!/bin/sh\n%s\n' "$body" >"$dir/$name"
    chmod +x "$dir/$name"
  done
}
loaders both wine64-works wine-works
loaders no32 wine64-works wine-noexec
loaders only64 wine64-works
loaders noboot wine64-noboot
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wineserver"

# wr LOADERS ARGS...: wine-run.sh with those loaders, in a new prefix (named
# PREFIX in what it prints); prints stdout and stderr, then "|" and the exit
# status.
wr() {
  _loaders=$work/$1
  shift
  _prefix=$(mktemp -d "$work/prefix.XXXXXX")
  _out=$(PATH="$work/bin:$PATH" SYSID_WINE_LOADERS="$_loaders" WINEPREFIX="$_prefix" \
    sh "$run" "$@" 2>&1)
  printf '%s|%s' "$_out" "$?" | sed "s|$_prefix|PREFIX|g"
}

check "a 64-bit program runs through the 64-bit loader" \
  "wine64 ran: $work/x64.exe a b (WINEARCH=win64, WINELOADER=$work/both/wine64)|0" \
  "$(wr both "$work/x64.exe" a b)"
check "a 32-bit program runs through the 32-bit loader" \
  "wine ran: $work/x86.exe (WINEARCH=win32, WINELOADER=$work/both/wine)|0" \
  "$(wr both "$work/x86.exe")"
check "a 64-bit program where 32-bit ones cannot run" \
  "wine64 ran: $work/x64.exe (WINEARCH=win64, WINELOADER=$work/no32/wine64)|0" \
  "$(wr no32 "$work/x64.exe")"
check "a 32-bit program where the kernel cannot execute the loader: skipped, with its words" \
  "skip all: 32-bit Windows programs do not run here: Exec format error|77" \
  "$(wr no32 "$work/x86.exe")"
check "a 32-bit program where there is no 32-bit loader: skipped" \
  "skip all: 32-bit Windows programs do not run here: Wine's 32-bit loader is not installed (package wine32:i386)|77" \
  "$(wr only64 "$work/x86.exe")"
check "probe: 32-bit programs" \
  "32-bit Windows programs do not run here: Exec format error|77" "$(wr no32 --probe win32)"
check "probe: 64-bit programs" \
  "64-bit Windows programs run here ($work/no32/wine64)|0" "$(wr no32 --probe win64)"
check "probe: by a program's own architecture" \
  "32-bit Windows programs run here ($work/both/wine)|0" "$(wr both --probe "$work/x86.exe")"
check "probe: what is not a Windows program" \
  "wine-run.sh: --probe takes win32, win64 or a Windows program|64" "$(wr both --probe "$run")"
check "a test run's answer is taken as it is" \
  "skip all: 32-bit Windows programs do not run here: told so|77" \
  "$(SYSID_WINE32="told so" wr both "$work/x86.exe")"
check "a test run's yes is taken as it is" \
  "32-bit Windows programs run here ($work/no32/wine)|0" \
  "$(SYSID_WINE32=yes wr no32 --probe win32)"
check "no prefix: wineboot's own words" \
  "wine-run.sh: no win64 prefix could be made in PREFIX; $work/noboot/wine64 wineboot --init said:
  could not load ntdll.so: no such file
  exit status 1|69" \
  "$(wr noboot "$work/x64.exe")"
test_done
