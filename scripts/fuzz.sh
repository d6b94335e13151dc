#!/bin/sh
# Fuzzes System Id composition for longer than the test command does.
# Usage: fuzz.sh [SECONDS]   (default 600); finds go to build/fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings build/fuzz/tests/fuzz/corpus
exec build/fuzz/tests/fuzz/compose_fuzzer -max_total_time="${1:-600}" \
  -artifact_prefix=build/fuzz/findings/ build/fuzz/tests/fuzz/corpus tests/fuzz/seeds
