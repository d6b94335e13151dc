#!/bin/sh
# Installs what is missing, builds the Linux programs and opens the System Id
# window. Without a display it says so and prints the System Id instead.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh run
cmake --preset app >/dev/null
cmake --build --preset app
if [ -n "${DISPLAY-}${WAYLAND_DISPLAY-}" ]; then
  exec build/app/app/getlicense
fi
echo "No display to open the window on; the System Id from systemid:"
exec build/app/app/systemid
