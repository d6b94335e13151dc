#!/bin/sh
# Fuzzes the licence parser and checks (a bounded run), then System Id
# composition, for longer than the test command does.
# Usage: fuzz.sh [SECONDS [LICENCE-SECONDS]]   (defaults 600 and 45); finds go
# to build/fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings build/fuzz/tests/fuzz/corpus build/fuzz/tests/fuzz/corpus-licence
build/fuzz/tests/fuzz/licence_fuzzer -max_total_time="${2:-45}" \
  -artifact_prefix=build/fuzz/findings/ build/fuzz/tests/fuzz/corpus-licence tests/fuzz/seeds-licence
exec build/fuzz/tests/fuzz/compose_fuzzer -max_total_time="${1:-600}" \
  -artifact_prefix=build/fuzz/findings/ build/fuzz/tests/fuzz/corpus tests/fuzz/seeds
