#!/bin/sh
# Measures the two HTTP server libraries the licence service was chosen
# between (libmicrohttpd, which it uses, and cpp-httplib), each as the same
# tiny server (tests/bench/http_microhttpd.cpp, tests/bench/http_httplib.cpp)
# on 127.0.0.1, and prints the section of docs/performance.md that
# scripts/benchmark.sh puts there. Loopback only; every load is bounded in
# time. Figures only: nothing here passes or fails on a number.
# Usage: http-benchmark.sh   (needs: scripts/install-deps.sh bench)
set -eu
cd "$(dirname "$0")/.."
probe=$PWD/tests/e2e/http_probe.py
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
# The probe holds a few hundred sockets open at once.
ulimit -n 4096

g++ -std=c++20 -O2 -o "$work/microhttpd" tests/bench/http_microhttpd.cpp \
  $(pkg-config --cflags --libs libmicrohttpd)
g++ -std=c++20 -O2 -pthread -o "$work/httplib" tests/bench/http_httplib.cpp \
  $(pkg-config --cflags --libs cpp-httplib)
idle=3
head -c 10485760 /dev/zero >"$work/body"

# start NAME: starts that server (idle time-out $idle s) and sets $server
# and $port.
start() {
  "$work/$1" "$idle" >"$work/port" &
  server=$!
  for _ in $(seq 1 50); do
    [ -s "$work/port" ] && break
    sleep 0.1
  done
  port=$(cat "$work/port")
}
stop() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
}
kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$server/status"; }
threads() { awk '$1 == "Threads:" { print $2 }' "/proc/$server/status"; }
# median3 A B C: the middle one.
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
# percentile_ms P FILE: wrk's latency at percentile P ("50%"), in ms.
percentile_ms() {
  awk -v p="$1" '$1 == p { v = $2; f = 1
    if (v ~ /us$/) f = 0.001; else if (v ~ /ms$/) f = 1; else if (v ~ /s$/) f = 1000
    sub(/[a-z]+$/, "", v); printf "%.2f", v * f }' "$2"
}
# curl_time: seconds for one GET /healthz (10 s at most), and its status.
curl_time() {
  curl -s -m 10 -o /dev/null -w '%{time_total} s (%{http_code})' "http://127.0.0.1:$port/healthz" ||
    true
}

for name in microhttpd httplib; do
  start "$name"
  # Throughput and latency: wrk, 2 threads, 8 and then 32 connections,
  # 5 s each, after a 1 s warm-up; the median of 3 runs.
  wrk -t2 -c8 -d1s "http://127.0.0.1:$port/healthz" >/dev/null
  for connections in 8 32; do
    rps="" p50="" p99=""
    for run in 1 2 3; do
      wrk -t2 -c"$connections" -d5s --latency "http://127.0.0.1:$port/healthz" >"$work/wrk"
      rps="$rps $(awk '$1 == "Requests/sec:" { printf "%.0f", $2 }' "$work/wrk")"
      p50="$p50 $(percentile_ms 50% "$work/wrk")"
      p99="$p99 $(percentile_ms 99% "$work/wrk")"
    done
    eval "${name}_rps$connections=\$(median3 $rps)"
    eval "${name}_p50_$connections=\$(median3 $p50)"
    eval "${name}_p99_$connections=\$(median3 $p99)"
  done
  stop

  # Memory: resident size at rest, and with 200 idle connections (each
  # answered once, kept alive); a new request's time meanwhile, once the
  # 200 are all open.
  start "$name"
  sleep 0.3
  eval "${name}_rest=$(kib)"
  python3 "$probe" hold 127.0.0.1 "$port" 200 3 >"$work/hold" &
  holder=$!
  # Once every connection is open and answered, or waiting.
  for _ in $(seq 1 100); do
    [ -s "$work/hold" ] && break
    sleep 0.1
  done
  eval "${name}_idle=$(kib)"
  eval "${name}_threads=$(threads)"
  eval "${name}_during_idle=\"$(curl_time)\""
  wait "$holder"
  eval "${name}_held=\"$(cat "$work/hold")\""
  stop

  # Slow clients, with the idle time-out at $idle s: 200 connections sending
  # one header line a second for 8 s, never the end of their headers (and
  # a new request's time meanwhile); one half request that then stalls.
  start "$name"
  python3 "$probe" slowloris 127.0.0.1 "$port" 200 8 1 >"$work/slow" &
  holder=$!
  for _ in $(seq 1 100); do
    [ -s "$work/slow" ] && break
    sleep 0.1
  done
  eval "${name}_during_slow=\"$(curl_time)\""
  wait "$holder"
  eval "${name}_slow=\"$(tail -n 1 "$work/slow")\""
  eval "${name}_stall=\"$(python3 "$probe" stall 127.0.0.1 "$port" 15 || true)\""
  stop

  # A 10 MB body: announced by Content-Length and never sent; sent with
  # Content-Length (bytes curl had sent when the answer came); sent
  # chunked.
  start "$name"
  eval "${name}_announce=\"$(python3 "$probe" announce 127.0.0.1 "$port" 10485760)\""
  for how in length chunked; do
    header=
    [ "$how" = chunked ] && header='Transfer-Encoding: chunked'
    said=$(curl -s -m 10 -o /dev/null -H "$header" -H 'Expect:' --data-binary @"$work/body" \
      -w '%{http_code} %{size_upload}' "http://127.0.0.1:$port/body" || true)
    eval "${name}_${how}=\"$(echo "$said" | awk '{ c = $1 == "000" ? "closed" : $1;
      printf "%s after %.0f KiB sent", c, $2 / 1024 }')\""
  done
  # Beyond the bound: 300 connections at once.
  eval "${name}_beyond=\"$(python3 "$probe" hold 127.0.0.1 "$port" 300)\""
  stop
done

cat <<SECTION
## HTTP server library (the licence service)

\`systemid-licence serve\` was built on libmicrohttpd after measuring it
against cpp-httplib, both Debian 12's (\`libmicrohttpd-dev\`
$(dpkg-query -W -f='${Version}' libmicrohttpd-dev), \`libcpp-httplib-dev\`
$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)), made by
\`sh scripts/http-benchmark.sh\` on $(date -u +%Y-%m-%d). Each is the same tiny
server (\`tests/bench/http_microhttpd.cpp\`, \`tests/bench/http_httplib.cpp\`):
\`GET /healthz\` answers \`{"status":"ok"}\`, \`POST /body\` takes 64 KiB at
most, an idle time-out of $idle s. libmicrohttpd runs as the service does:
one polling thread with epoll and a bound of 256 connections, past which a
connection is closed at once; cpp-httplib has a thread pool
($httplib_threads threads in its process here) and no bound on
connections. All on 127.0.0.1; wrk: 2 threads, 5 s, the median of 3 runs.

| | libmicrohttpd | cpp-httplib |
| --- | --- | --- |
| requests per second, 8 connections (\`GET /healthz\`, wrk) | $microhttpd_rps8 | $httplib_rps8 |
| latency, median / 99th percentile | $microhttpd_p50_8 / $microhttpd_p99_8 ms | $httplib_p50_8 / $httplib_p99_8 ms |
| requests per second, 32 connections | $microhttpd_rps32 | $httplib_rps32 |
| latency, median / 99th percentile | $microhttpd_p50_32 / $microhttpd_p99_32 ms | $httplib_p50_32 / $httplib_p99_32 ms |
| resident memory at rest | $microhttpd_rest KiB | $httplib_rest KiB |
| resident memory with 200 idle kept-alive connections | $microhttpd_idle KiB | $httplib_idle KiB |
| 200 connections, each sending a request at once | $microhttpd_held | $httplib_held |
| a new request while those 200 are idle | $microhttpd_during_idle | $httplib_during_idle |
| 200 slow clients (a header line a second for 8 s, never the end) | $microhttpd_slow | $httplib_slow |
| a new request while the slow clients send | $microhttpd_during_slow | $httplib_during_slow |
| a half request, then nothing | $microhttpd_stall | $httplib_stall |
| 10 MB announced by Content-Length, none sent | $microhttpd_announce | $httplib_announce |
| 10 MB sent with Content-Length | $microhttpd_length | $httplib_length |
| 10 MB sent chunked | $microhttpd_chunked | $httplib_chunked |
| 300 connections at once | $microhttpd_beyond | $httplib_beyond |

Both serve a trivial request fast enough for a sales team's service; what
decided is what each does with clients that do not behave. libmicrohttpd
serves from one thread whatever the clients do: idle and slow connections
cost it some 30 KiB each, not a thread, a new request is answered while
they wait, a client idle for the time-out is closed even in the middle of
its headers, and the bound is kept by closing the connections beyond it
at once. (Its time-out counts from the last byte received, so a client
that trickles a header line more often than that is kept, as the slow
clients were by both libraries: the bound on connections is what limits
them, and the others are served meanwhile.) A body too large by its Content-Length is answered 413 as soon as
the headers are in, without reading it. It cannot answer while it is
receiving a body (0.9.75 queues no response then), so a chunked body over
the limit can only be cut off; the service therefore refuses a body
without Content-Length (411) before reading any of it. cpp-httplib gives
each connection a thread of its pool for as long as it stays open: with
more connections than threads the rest wait in its queue, which has no
bound (its memory stays low because it had taken up only a few dozen of
the 200), and a new request waits behind them until those clients go or
time out; a client that stalls in the middle of its headers was still
held when the probe gave up. It answers 413 for a body past the limit
only once it has read the whole of it, and for a body announced and not
sent only once its read time-out has passed. libmicrohttpd brings TLS through GnuTLS, cpp-httplib
through OpenSSL.

SECTION
