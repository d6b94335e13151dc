"""Clients that a plain HTTP client cannot be: many connections at once,
slow ones, stalled ones, and one that announces a body it never sends.
Used by the licence service's tests (tests/e2e/serve_e2e.sh) and by
scripts/http-benchmark.sh, always against a server on this machine.

Usage:
  http_probe.py hold HOST PORT COUNT [SECONDS]
      Opens COUNT connections one after another, each sending GET /healthz
      (kept alive), then reads their answers, five seconds for all. Prints
      "answered A refused R waiting W": refused are those the server closed
      or reset without an answer, waiting those still unanswered then. Keeps
      the answered ones open SECONDS more (default 0), then closes them all.
  http_probe.py slowloris HOST PORT COUNT SECONDS INTERVAL
      Opens COUNT connections that send a request's first line, then one
      more header line every INTERVAL seconds, never its end, for SECONDS.
      Prints "opened N" once they are open, then "held H dropped D": how
      many the server kept that long.
  http_probe.py stall HOST PORT LIMIT
      Sends half a request's headers and waits, up to LIMIT seconds, for the
      server to close the connection. Prints "closed after N s" (exit 0) or
      "still open after LIMIT s" (exit 1).
  http_probe.py announce HOST PORT BYTES
      Sends POST /body with Content-Length BYTES and no body, and waits up
      to 10 seconds for an answer. Prints "CODE after N s" (its status
      code, or "closed"), or "none in 10 s" (the server waits for the body).
  http_probe.py inflight HOST PORT GO LIMIT
      Sends POST /healthz with half its body and prints "sent half"; once
      the file GO exists (LIMIT seconds at most) sends the rest, and prints
      the answer's status code and "close" or "keep-alive" (its Connection
      header), or "no answer" (exit 1).

Every wait is bounded; nothing runs longer than its SECONDS or LIMIT and a
few seconds more.
"""
import os
import select
import socket
import sys
import time

REQUEST = b"GET /healthz HTTP/1.1\r\nHost: probe\r\n\r\n"


def connect(host, port, timeout=5.0):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect((host, port))
    return s


def answer_code(data):
    """The status code of the answer in data once it is there whole, else
    None."""
    head, sep, rest = data.partition(b"\r\n\r\n")
    if not sep:
        return None
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    return int(head.split(b" ")[1]) if len(rest) >= length else None


def read_answers(sockets, deadline):
    """Reads one answer on each of sockets, all at once, until deadline:
    {socket: status code, or "closed" when the server closed or reset it
    first}; those still unanswered at the deadline are left out."""
    data = {s: b"" for s in sockets}
    done = {}
    while len(done) < len(sockets):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        pending = [s for s in sockets if s not in done]
        ready, _, _ = select.select(pending, [], [], left)
        for s in ready:
            try:
                chunk = s.recv(65536)
            except (ConnectionResetError, BrokenPipeError):
                chunk = b""
            if not chunk:
                done[s] = "closed"
                continue
            data[s] += chunk
            code = answer_code(data[s])
            if code is not None:
                done[s] = code
    return done


def closed_by_server(s, wait):
    """Whether the server closed s (end of stream or a reset) within wait
    seconds."""
    ready, _, _ = select.select([s], [], [], wait)
    if not ready:
        return False
    try:
        return s.recv(1) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True


def hold(host, port, count, seconds=0.0):
    opened, refused = [], 0
    for _ in range(count):
        try:
            s = connect(host, port)
            s.sendall(REQUEST)
            opened.append(s)
        except OSError:
            refused += 1
    # Every answer is waited for at once, five seconds in all: a server
    # that serves some connections only once others have gone shows those
    # as waiting.
    answers = read_answers(opened, time.monotonic() + 5)
    kept = [s for s in opened if answers.get(s, "closed") != "closed" and s in answers]
    refused += sum(1 for code in answers.values() if code == "closed")
    waiting = len(opened) - len(answers)
    print(f"answered {len(kept)} refused {refused} waiting {waiting}", flush=True)
    for s in opened:
        if s not in kept:
            s.close()
    time.sleep(seconds)
    for s in kept:
        s.close()
    return 0


def slowloris(host, port, count, seconds, interval):
    open_ = []
    for _ in range(count):
        try:
            s = connect(host, port)
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: probe\r\n")
            open_.append(s)
        except OSError:
            pass
    dropped = count - len(open_)
    print(f"opened {len(open_)}", flush=True)
    end = time.monotonic() + seconds
    n = 0
    while time.monotonic() < end:
        time.sleep(min(interval, max(0.0, end - time.monotonic())))
        n += 1
        still = []
        for s in open_:
            try:
                s.sendall(b"X-Slow-%d: x\r\n" % n)
                still.append(s)
            except OSError:
                dropped += 1
                s.close()
        open_ = still
    held = 0
    for s in open_:
        if closed_by_server(s, 0):
            dropped += 1
        else:
            held += 1
        s.close()
    print(f"held {held} dropped {dropped}", flush=True)
    return 0


def stall(host, port, limit):
    s = connect(host, port)
    start = time.monotonic()
    s.sendall(b"GET /healthz HTTP/1.1\r\nHost: pro")
    if closed_by_server(s, limit):
        print(f"closed after {time.monotonic() - start:.1f} s", flush=True)
        return 0
    print(f"still open after {limit:g} s", flush=True)
    return 1


def announce(host, port, size):
    s = connect(host, port)
    start = time.monotonic()
    s.sendall(b"POST /body HTTP/1.1\r\nHost: probe\r\nContent-Type: application/json\r\n"
              b"Content-Length: %d\r\n\r\n" % size)
    code = read_answers([s], start + 10).get(s)
    if code is None:
        print("none in 10 s", flush=True)
    else:
        print(f"{code} after {time.monotonic() - start:.1f} s", flush=True)
    return 0


def inflight(host, port, go, limit):
    s = connect(host, port, limit)
    s.sendall(b"POST /healthz HTTP/1.1\r\nHost: probe\r\nContent-Length: 4\r\n\r\n{}")
    print("sent half", flush=True)
    end = time.monotonic() + limit
    while not os.path.exists(go) and time.monotonic() < end:
        time.sleep(0.05)
    s.sendall(b"\r\n")
    data = b""
    s.settimeout(limit)
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except (OSError, socket.timeout):
        pass
    head = data.partition(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    if not head[0]:
        print("no answer", flush=True)
        return 1
    close = any(line.lower() == "connection: close" for line in head[1:])
    print(head[0].split(" ")[1] + (" close" if close else " keep-alive"), flush=True)
    return 0


def main(argv):
    what, host, port = argv[1], argv[2], int(argv[3])
    if what == "hold":
        return hold(host, port, int(argv[4]), float(argv[5]) if len(argv) > 5 else 0.0)
    if what == "slowloris":
        return slowloris(host, port, int(argv[4]), float(argv[5]), float(argv[6]))
    if what == "stall":
        return stall(host, port, float(argv[4]))
    if what == "announce":
        return announce(host, port, int(argv[4]))
    if what == "inflight":
        return inflight(host, port, argv[4], float(argv[5]))
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
