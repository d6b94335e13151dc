# Sourced by the scripts that need an X display of their own.
# start_xvfb DIR: starts Xvfb on a display number it picks itself (none
# taken from another server), waits until it accepts clients (it writes the
# number to the pipe then), and sets DISPLAY and xvfb (its process id). DIR
# is a folder for the pipe.
start_xvfb() {
  mkfifo "$1/xvfb-display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/xvfb-display" >/dev/null 2>&1 &
  xvfb=$!
  if ! read -r number <"$1/xvfb-display"; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
