#!/bin/sh
# Takes the README's screenshots of the window in each state: the Linux
# window (the real getlicense over made-up adapter trees and host names, in
# namespaces of its own, so run as root) and the Windows window under Wine
# (the real GetLicense.exe with Wine's management service and with it off,
# and the window over a made-up machine for the states Wine cannot reach).
# Writes docs/screenshots/*.png.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test
sh scripts/install-deps.sh screenshots
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
. tests/e2e/lib.sh
. scripts/xvfb.sh
# The prefix cmake/wine-run.sh uses, so that wineserver -k ends its programs.
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/systemid-wine-$(id -u)}"
xvfb=
trap '[ -z "$xvfb" ] || kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work"
openbox >/dev/null 2>&1 &
sleep 1

caption="Quorvane - Software License"
# shot NAME [KEYS...]: waits for the window, presses KEYS, saves it with its frame.
shot() {
  name=$1
  shift
  id=$(xdotool search --sync --onlyvisible --name "$caption" | head -n 1)
  sleep 5  # Wine paints a new window a few seconds after mapping it
  if [ $# -gt 0 ]; then
    xdotool windowactivate --sync "$id" key --delay 200 "$@"
    sleep 1
  fi
  import -window "$id" -frame "$out/$name.png"
  echo "wrote $out/$name.png"
}

# gone: waits until no window of the program is left on the screen.
gone() {
  for _ in $(seq 1 40); do
    xdotool search --onlyvisible --name "$caption" >/dev/null 2>&1 || return 0
    sleep 0.5
  done
}

# Linux: the real program in a machine of its own.
one=$work/one
adapter "$one" lo 1 00:00:00:00:00:00 no
adapter "$one" enp1s0 2 00:1a:2b:3c:4d:5e yes
two=$work/two
adapter "$two" lo 1 00:00:00:00:00:00 no
adapter "$two" enp1s0 2 00:1a:2b:3c:4d:5e yes
adapter "$two" wlp2s0 3 a4:5e:60:c2:11:07 yes
linux_window() {  # linux_window NETDIR|none NAME [KEYS...]
  net=$1
  shift
  machine office-pc "$net" build/linux/app/getlicense &
  pid=$!
  shot "$@"
  # The window names its process ($pid is the shell that waits for it).
  kill "$(xdotool getwindowpid "$id")"
  wait "$pid" 2>/dev/null || true
  gone
}
linux_window "$one" linux-one-adapter
linux_window "$two" linux-choosing
linux_window "$two" linux-chosen Down Down
linux_window none linux-no-adapters

# Windows, under Wine.
wine_window() {  # wine_window PROGRAM ARGUMENT OVERRIDES NAME [KEYS...]
  program=$1 argument=$2
  WINEDLLOVERRIDES=$3 cmake/wine-run.sh "$program" $argument &
  shift 3
  shot "$@"
  wineserver -k 2>/dev/null || true
  gone
}
wine_window build/windows/app/GetLicense.exe "" "" wine-service
wine_window build/windows/app/GetLicense.exe "" "wbemdisp=d" wine-no-adapters
wine_window build/windows/tests/window_demo.exe 1 "" windows-one-adapter
wine_window build/windows/tests/window_demo.exe 2 "" windows-choosing
wine_window build/windows/tests/window_demo.exe 2 "" windows-chosen Down Down
