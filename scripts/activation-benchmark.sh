#!/bin/sh
# Measures the licence service's activations (POST /v1/activations, each a
# distinct computer on an order with seats enough) on SQLite and on
# PostgreSQL, with 1 and 8 clients, against the database's own insert
# transaction of a row like a licence's measured the same way
# (tests/bench/activation_load.py), and prints the section of
# docs/performance.md that scripts/benchmark.sh puts there. PostgreSQL is
# a cluster of this run's own in its temporary folder (as
# tests/e2e/postgres.sh makes one), on a Unix socket; the service listens
# on 127.0.0.1. Every cell is bounded in time. Figures only: nothing here
# passes or fails on a number.
# Usage: activation-benchmark.sh [PATH-TO-systemid-licence]
#        (ACTIVATION_SECONDS: each cell's seconds, 5 by default)
#        (by default the bench preset's, which scripts/benchmark.sh builds)
set -eu
cd "$(dirname "$0")/.."
tool=${1:-build/bench/licence_tool/systemid-licence}
if [ ! -x "$tool" ]; then
  echo "activation-benchmark.sh: $tool is not there: build it first (cmake --preset bench && cmake --build --preset bench) or give its path" >&2
  exit 66
fi
load="python3 $PWD/tests/bench/activation_load.py"
seconds=${ACTIVATION_SECONDS:-5}
work=$(mktemp -d)
server=
postgres_dir=
postgres_bin=
for _dir in /usr/lib/postgresql/*/bin; do
  [ -x "$_dir/initdb" ] && [ -x "$_dir/pg_ctl" ] && postgres_bin=$_dir
done
if [ -z "$postgres_bin" ]; then
  echo "activation-benchmark.sh: PostgreSQL's server programs are not installed (Debian's package postgresql)" >&2
  exit 69
fi
# PostgreSQL refuses to run as root: its cluster is then nobody's.
postgres_as() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}
cleanup() {
  [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  [ -z "$postgres_dir" ] ||
    postgres_as "$postgres_bin/pg_ctl" -D "$postgres_dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The cluster: fsync off as in the tests, so that both rows measure the
# same database and neither waits on the disk.
postgres_start() {
  postgres_dir=$work/postgres
  mkdir -p "$postgres_dir/socket"
  if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$postgres_dir"
    chmod o+x "$work"
  fi
  postgres_as "$postgres_bin/initdb" -D "$postgres_dir/data" -U postgres -A trust \
    --no-sync -E UTF8 --locale=C.UTF-8 >"$postgres_dir/initdb.log" 2>&1 || {
    cat "$postgres_dir/initdb.log" >&2
    return 1
  }
  postgres_as "$postgres_bin/pg_ctl" -D "$postgres_dir/data" -l "$postgres_dir/server.log" -w \
    -t 60 -o "-c listen_addresses= -c unix_socket_directories=$postgres_dir/socket -c fsync=off" \
    start >/dev/null 2>&1 || {
    cat "$postgres_dir/server.log" >&2
    return 1
  }
  PGHOST=$postgres_dir/socket
  PGUSER=postgres
  export PGHOST PGUSER
}
# database NAME: a new database of the cluster; prints its URL.
database() {
  psql -X -q -d postgres -c "CREATE DATABASE $1" >/dev/null
  echo "postgresql:///$1?host=$PGHOST&user=postgres"
}

# serve LEDGER: starts the service on 127.0.0.1:0 with the key; sets
# $server and $url once its log names the address (10 s at most).
serve() {
  "$tool" serve --listen 127.0.0.1:0 --ledger "$1" --key "$work/private.pem" \
    --passphrase-file "$work/passphrase" 2>"$work/serve.log" &
  server=$!
  url=
  for _ in $(seq 1 100); do
    url=$(sed -n 's/^[^ ]* listening on \(http:\/\/.*\)$/\1/p' "$work/serve.log" | head -n 1)
    [ -n "$url" ] && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "activation-benchmark.sh: the service did not start: $(cat "$work/serve.log")" >&2
  return 1
}
stop() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
}
# cell NAME COMMAND...: runs one load and keeps its figures as NAME_rps,
# NAME_p50, NAME_p99; a run with failures stops the benchmark, naming them.
cell() {
  _name=$1
  shift
  "$@" >"$work/figures"
  read -r _rps _p50 _p99 _count _failed <"$work/figures"
  if [ "$_failed" != 0 ] || [ "$_count" = 0 ]; then
    echo "activation-benchmark.sh: $_name: $_failed of $((_count + _failed)) failed" >&2
    [ -z "$server" ] || tail -n 5 "$work/serve.log" >&2
    exit 70
  fi
  eval "${_name}_rps=\$_rps ${_name}_p50=\$_p50 ${_name}_p99=\$_p99"
}

# order LEDGER: a new order of the most seats an order may have; prints
# its key.
order() {
  "$tool" order add --product "Benchmark Product" --licensee "Benchmark GmbH" \
    --seats 100000 --ledger "$1"
}

umask 077
printf 'a passphrase of the benchmark\n' >"$work/passphrase"
"$tool" keygen --passphrase-file "$work/passphrase" "$work/private.pem" "$work/public.pem" \
  >/dev/null 2>&1
postgres_start
sqlite_ledger=$work/ledger.sqlite3
postgres_ledger=$(database ledger)
sqlite_floor=$work/floor.sqlite3
postgres_floor=$(database floor)

first=0
for engine in sqlite postgres; do
  eval "ledger=\$${engine}_ledger floor=\$${engine}_floor"
  serve "$ledger"
  # A warm-up, of computers of their own.
  $load http "$url" "$(order "$ledger")" 8 1 900000000 >/dev/null
  for clients in 1 8; do
    first=$((first + 100000000))
    order=$(order "$ledger")
    cell "${engine}_service_$clients" $load http "$url" "$order" "$clients" "$seconds" "$first"
    cell "${engine}_floor_$clients" $load "$engine" "$floor" "$clients" "$seconds"
  done
  stop
done

# row LABEL NAME: a row of the table.
row() {
  eval "printf '| %s | %s | %s / %s ms | %s | %s / %s ms |\n' \"\$1\" \
    \"\$${2}_1_rps\" \"\$${2}_1_p50\" \"\$${2}_1_p99\" \
    \"\$${2}_8_rps\" \"\$${2}_8_p50\" \"\$${2}_8_p99\""
}
cat <<SECTION
## Activations (the licence service)

\`POST /v1/activations\` of \`systemid-licence serve\` (Release build, the
signing key encrypted, as in production), made by
\`sh scripts/activation-benchmark.sh\` on $(date -u +%Y-%m-%d), on a machine with
$(nproc) cores ($(uname -m), $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)).
Each activation is a new computer on an order of 100,000 seats (one a cell), so each
issues, signs and records a licence; 1 and 8 clients, each a thread of
\`tests/bench/activation_load.py\` with a kept-alive connection to
127.0.0.1, posting one after another for $seconds s (after a warm-up of 1 s).
Against each, the database's own write alone, timed the same way by the
same program: \`BEGIN\` (\`BEGIN IMMEDIATE\` on SQLite, as the ledger
does); \`INSERT\` of a row like a licence's, its text included;
\`COMMIT\`, one connection per client (Python's \`sqlite3\`; one \`psql\` per
client on PostgreSQL, each transaction timed until \`psql\` says it is
done). SQLite: a file in the run's temporary folder, its defaults (a rollback journal, full
sync). PostgreSQL $("$postgres_bin/postgres" --version | awk '{ print $3 }'): a cluster of the run's own, on a Unix socket,
\`fsync=off\`. Activations (or transactions) per second, and the median /
99th percentile of their times.

| | 1 client | | 8 clients | |
| --- | --- | --- | --- | --- |
| | per second | median / p99 | per second | median / p99 |
$(row "activations, SQLite ledger" sqlite_service)
$(row "SQLite's insert transaction alone" sqlite_floor)
$(row "activations, PostgreSQL ledger" postgres_service)
$(row "PostgreSQL's insert transaction alone" postgres_floor)

SECTION
# The sentences on what they show, from the figures of this run.
awk -v sf="$sqlite_floor_1_p50" -v ss="$sqlite_service_1_p50" \
  -v pf="$postgres_floor_1_p50" -v ps="$postgres_service_1_p50" \
  -v s1="$sqlite_service_1_rps" -v s8="$sqlite_service_8_rps" \
  -v p1="$postgres_service_1_rps" -v p8="$postgres_service_8_rps" \
  -v f1="$sqlite_floor_1_rps" -v f8="$sqlite_floor_8_rps" \
  -v q1="$postgres_floor_1_rps" -v q8="$postgres_floor_8_rps" 'BEGIN {
  printf "With one client an activation takes %.2f ms on SQLite, where the insert\n", ss
  printf "alone takes %.2f ms, and %.2f ms on PostgreSQL against %.2f ms: the\n", sf, ps, pf
  printf "service adds %.2f ms and %.2f ms, for reading the order, counting its\n", ss - sf, ps - pf
  printf "seats, signing the licence and the HTTP round trip. Each activation\n"
  printf "opens the ledger twice, to read the order and to record the licence,\n"
  printf "which on PostgreSQL is a new connection (a server process) each time,\n"
  printf "where the insert alone keeps its connection. The service answers one\n"
  printf "request at a time (libmicrohttpd'"'"'s one polling thread), so eight clients\n"
  printf "get %.1f times one client'"'"'s rate on SQLite and %.1f times on PostgreSQL\n", s8 / s1, p8 / p1
  printf "and wait in turn. PostgreSQL alone serves eight side by side (%.1f times\n", q8 / q1
  printf "one'"'"'s rate); SQLite alone, with one writer at a time, %.1f times.\n", f8 / f1
}'
