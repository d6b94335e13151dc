#!/bin/sh
# Installs what is missing, builds the Linux programs and opens the System Id
# window. Without a display getlicense says so (exit status 2), and the
# System Id is printed by systemid instead.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh run
cmake --preset app >/dev/null
cmake --build --preset app
status=0
build/app/app/getlicense || status=$?
if [ "$status" -eq 2 ]; then
  exec build/app/app/systemid
fi
exit "$status"
