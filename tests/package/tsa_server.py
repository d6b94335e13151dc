"""A throw-away RFC 3161 time-stamp authority on the loopback address.

Usage: tsa_server.py FOLDER MAX_REQUESTS SECONDS

FOLDER holds tsa.cnf, the configuration of `openssl ts -reply` (its signer
certificate and key, serial file and policy). Each POST of an
application/timestamp-query is answered by `openssl ts -reply` as an
application/timestamp-reply. The server listens on 127.0.0.1 at a port the
system chooses, writes that port to FOLDER/port once it listens, and stops
by itself after MAX_REQUESTS requests or SECONDS seconds, whichever comes
first. Each POST is written down in FOLDER/requests, one line each.
"""

import http.server
import os
import subprocess
import sys
import tempfile
import time

MAX_QUERY_BYTES = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    folder = ""
    timeout = 10  # seconds a client may take to send its request

    def log_message(self, format, *args):  # no log on stderr
        pass

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        with open(os.path.join(self.folder, "requests"), "a") as log:
            log.write("%s %s\n" % (self.path, self.headers.get("Content-Type", "")))
        length = int(self.headers.get("Content-Length", "0"))
        if (self.headers.get("Content-Type") != "application/timestamp-query"
                or not 0 < length <= MAX_QUERY_BYTES):
            self.answer(400, "text/plain", b"not a time-stamp query\n")
            return
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory(dir=self.folder) as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            done = subprocess.run(
                ["openssl", "ts", "-reply", "-config",
                 os.path.join(self.folder, "tsa.cnf"),
                 "-queryfile", query_file, "-out", reply_file],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
            if done.returncode != 0:
                sys.stderr.write(done.stderr.decode(errors="replace"))
                self.answer(500, "text/plain", b"openssl ts -reply failed\n")
                return
            with open(reply_file, "rb") as f:
                self.answer(200, "application/timestamp-reply", f.read())


def main():
    folder, max_requests, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    Handler.folder = folder
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    # Listening from here on: the port file says so.
    port_file = os.path.join(folder, "port")
    with open(port_file + ".new", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".new", port_file)
    deadline = time.monotonic() + seconds
    for _ in range(max_requests):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        # One request, or none when the time is up.
        server.timeout = left
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
