# The licence service started by a test (sourced after tests/harness.sh,
# and after tests/e2e/postgres.sh for service_ledger; the script sets
# $tool, the licence tool).
#
#   service_work                 $work, the test's own folder, holding
#                                $work/pids: the processes killed when the
#                                script ends, before the folder is removed
#   service_ledger ENGINE        $ledger: with sqlite a file in $work, with
#                                postgresql the database of a cluster of the
#                                test's own (every test skipped where none
#                                starts); called outside a test
#   start_service NAME ARGS...   systemid-licence serve on 127.0.0.1, a port
#                                the system picks, with ARGS, logging to
#                                $work/NAME.log; sets $pid and $url once the
#                                log names the address (10 s at most); false,
#                                with the log, when it did not start
service_work() {
  work=$(mktemp -d)
  touch "$work/pids"
  test_when_finished 'while read -r pid; do kill -9 "$pid" 2>/dev/null; done <"$work/pids"; rm -rf "$work"'
}

service_ledger() {
  ledger=$work/ledger.sqlite3
  [ "$1" = postgresql ] || return 0
  test_require POSTGRES
  postgres_start "$h_tmp/postgres" || test_skip_all "a PostgreSQL cluster would not start here"
  ledger=$POSTGRES_URL
}

start_service() {
  _name=$1
  shift
  "$tool" serve --listen 127.0.0.1:0 "$@" 2>"$work/$_name.log" &
  pid=$!
  echo "$pid" >>"$work/pids"
  url=""
  _tries=0
  while [ $_tries -lt 100 ]; do
    url=$(sed -n 's/^[^ ]* listening on \(http:\/\/.*\)$/\1/p' "$work/$_name.log" | head -n 1)
    [ -n "$url" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    _tries=$((_tries + 1))
    sleep 0.1
  done
  echo "the service did not start: $(cat "$work/$_name.log")"
  return 1
}
