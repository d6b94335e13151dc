#!/bin/sh
# getlicense with no display to open its window on: one line on stderr that
# says so and names systemid, nothing on stdout, exit status 2 (as the manual
# page says). Usage: getlicense_no_display_e2e.sh PATH-TO-getlicense
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
getlicense=$1

line='getlicense: this window needs a graphical display; run systemid to print the System Id.'

# run VAR=VALUE...: getlicense with no display variables but those given;
# prints stdout, "|", stderr, "|", exit status.
run() {
  _err=$(mktemp)
  _out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" \
    "$getlicense" 2>"$_err" </dev/null)
  _code=$?
  printf '%s|%s|%s' "$_out" "$(cat "$_err")" "$_code"
  rm -f "$_err"
}

# Each case: a label, then the environment it runs in. The last one sets a
# display no X server serves (display 65529, whose socket nothing makes), so
# Qt itself fails to start its platform.
while IFS='|' read -r label vars; do
  # shellcheck disable=SC2086 # the variables are split on purpose
  check "$label" "|$line|2" "$(run $vars)"
done <<'CASES'
no display variables|
X11 chosen, no DISPLAY|QT_QPA_PLATFORM=xcb
Wayland chosen, no WAYLAND_DISPLAY|QT_QPA_PLATFORM=wayland
either, neither set|QT_QPA_PLATFORM=wayland;xcb DISPLAY=
Wayland session, no WAYLAND_DISPLAY|XDG_SESSION_TYPE=wayland
a display nobody serves|DISPLAY=:65529
CASES

test_done
