# The licence service started by a test (sourced after tests/harness.sh;
# the script sets $tool, the licence tool, and $work, its folder, which
# holds $work/pids, the processes the script kills when it ends).
#
#   start_service NAME ARGS...   systemid-licence serve on 127.0.0.1, a port
#                                the system picks, with ARGS, logging to
#                                $work/NAME.log; sets $pid and $url once the
#                                log names the address (10 s at most); false,
#                                with the log, when it did not start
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
