# A PostgreSQL cluster of a test's own (sourced after tests/harness.sh):
# made with initdb in a folder of the test's temporary folder, listening on
# a Unix socket in it alone (no TCP port), stopped when the script ends.
# Nothing of the machine's own PostgreSQL is used or changed.
#
#   postgres_start DIR    makes and starts the cluster in DIR (call it outside
#                         a test: it is stopped when the script ends); sets
#                         POSTGRES_URL (postgresql:///ledger?host=DIR/socket
#                         with the database "ledger" made) and PGHOST; false,
#                         with the server's log on standard error, when it
#                         would not start
#   postgres_stop         stops it (postgres_start arranges that for the
#                         script's end)
#
# Prerequisite POSTGRES: Debian's server programs (package postgresql) are
# installed. As root the server runs as the user nobody, since PostgreSQL
# refuses to run as root; its folder is then nobody's.

postgres_bin=
for _dir in /usr/lib/postgresql/*/bin; do
  [ -x "$_dir/initdb" ] && [ -x "$_dir/pg_ctl" ] && postgres_bin=$_dir
done
if [ -n "$postgres_bin" ] && command -v psql >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ] || command -v setpriv >/dev/null 2>&1; then
    test_set_prereq POSTGRES
  fi
fi

# Runs a command as the cluster's user.
postgres_as() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

postgres_start() {
  postgres_dir=$1
  mkdir -p "$postgres_dir/socket" || return 1
  [ "$(id -u)" != 0 ] || chown -R nobody:nogroup "$postgres_dir" || return 1
  # The folder above must let the server's user through.
  [ "$(id -u)" != 0 ] || chmod o+x "$(dirname "$postgres_dir")" || return 1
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
  test_when_finished 'postgres_stop'
  PGHOST=$postgres_dir/socket
  PGUSER=postgres
  export PGHOST PGUSER
  psql -q -d postgres -c 'CREATE DATABASE ledger' >/dev/null || return 1
  POSTGRES_URL="postgresql:///ledger?host=$PGHOST&user=postgres"
}

postgres_stop() {
  [ -n "$postgres_dir" ] || return 0
  postgres_as "$postgres_bin/pg_ctl" -D "$postgres_dir/data" -m fast -w stop >/dev/null 2>&1
  postgres_dir=
}
