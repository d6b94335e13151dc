#!/bin/sh
# Installs what is missing, builds the Linux programs and shows this
# computer's System Id.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh run
cmake --preset linux >/dev/null
cmake --build --preset linux --target systemid
exec build/linux/app/systemid "$@"
