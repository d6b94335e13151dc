#!/usr/bin/env python3
"""Load for scripts/activation-benchmark.sh: CLIENTS clients, each a thread
of its own, for SECONDS seconds, each doing one thing after another and
timing each; prints "PER-SECOND P50-MS P99-MS COUNT FAILED".

  activation_load.py http URL ORDER-KEY CLIENTS SECONDS FIRST
      POST /v1/activations of distinct computers (Ids numbered from FIRST),
      one kept-alive connection per client; a 200 or 201 counts, anything
      else is failed
  activation_load.py sqlite FILE CLIENTS SECONDS
      BEGIN IMMEDIATE; INSERT a row like a licence's; COMMIT, one
      connection per client (the table is made when missing)
  activation_load.py postgres DATABASE-URL CLIENTS SECONDS
      BEGIN; INSERT the same row; COMMIT, through one psql per client, each
      transaction timed until psql says it is done

Loopback only; the run ends after SECONDS whatever the answers.
"""
import http.client
import json
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse

TABLE = ("CREATE TABLE IF NOT EXISTS floor_licences (sequence INTEGER PRIMARY KEY,"
         " number TEXT NOT NULL UNIQUE, issued_at TEXT NOT NULL, product TEXT NOT NULL,"
         " licensee TEXT, system_ids TEXT NOT NULL, features TEXT NOT NULL,"
         " fingerprint TEXT NOT NULL, order_key TEXT, licence TEXT NOT NULL)")
# A licence's text as the service signs one, about its size.
LICENCE = ("-----BEGIN SYSTEMID LICENCE-----\nLicence: %s\nProduct: Benchmark Product\n"
           "Licensee: Benchmark GmbH\nIssued: 2027-01-03\nSystem-Id: %s\n"
           "Signature: " + "A" * 88 + "\n-----END SYSTEMID LICENCE-----\n")


def system_id(index):
    return "02FC-%04X-%04X-564D-" % (index >> 16, index & 0xFFFF)


# Numbers of this run's own, for a table that holds those of runs before.
RUN = time.time_ns()


def row(client, n):
    number = "F-%d-%d-%d" % (RUN, client, n)
    ident = system_id(client * 1000000 + n)
    return (number, "2027-01-03T00:00:00Z", "Benchmark Product", "Benchmark GmbH", ident,
            "", "%064x" % (client * 1000000 + n), "ORDER", LICENCE % (number, ident))


def http_client(url, key, first, stride, client, deadline, times, failed):
    parts = urllib.parse.urlsplit(url)
    connection = None
    n = 0
    while time.monotonic() < deadline:
        body = json.dumps({"order": key,
                           "system_ids": [system_id(first + client + n * stride)]}).encode()
        n += 1
        start = time.monotonic()
        try:
            if connection is None:
                connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
            connection.request("POST", "/v1/activations", body,
                               {"Content-Type": "application/json"})
            answer = connection.getresponse()
            answer.read()
            ok = answer.status in (200, 201)
            if answer.getheader("Connection", "").lower() == "close":
                connection.close()
                connection = None
        except (OSError, http.client.HTTPException):
            ok = False
            if connection is not None:
                connection.close()
            connection = None
        took = time.monotonic() - start
        if ok:
            times.append(took)
        else:
            failed.append(took)
    if connection is not None:
        connection.close()


def sqlite_client(file, client, deadline, times, failed):
    database = sqlite3.connect(file, timeout=30, isolation_level=None)
    n = 0
    while time.monotonic() < deadline:
        n += 1
        start = time.monotonic()
        try:
            database.execute("BEGIN IMMEDIATE")
            database.execute("INSERT INTO floor_licences (number, issued_at, product, licensee,"
                             " system_ids, features, fingerprint, order_key, licence)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", row(client, n))
            database.execute("COMMIT")
            times.append(time.monotonic() - start)
        except sqlite3.Error:
            if database.in_transaction:
                database.execute("ROLLBACK")
            failed.append(time.monotonic() - start)
    database.close()


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def postgres_client(url, client, deadline, times, failed):
    psql = subprocess.Popen(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=0", url],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1)
    n = 0
    while time.monotonic() < deadline:
        n += 1
        values = ", ".join(quoted(v) for v in row(client, n))
        start = time.monotonic()
        psql.stdin.write("BEGIN;\nINSERT INTO floor_licences (number, issued_at, product,"
                         " licensee, system_ids, features, fingerprint, order_key, licence)"
                         " VALUES (%s) RETURNING 'inserted';\nCOMMIT;\n\\echo done\n" % values)
        psql.stdin.flush()
        inserted = False
        while True:
            line = psql.stdout.readline()
            if line == "" or line == "done\n":
                break
            inserted = inserted or line == "inserted\n"
        took = time.monotonic() - start
        (times if inserted else failed).append(took)
        if line == "":
            break
    psql.stdin.close()
    psql.wait()


def percentile(sorted_times, p):
    if not sorted_times:
        return 0.0
    return sorted_times[min(len(sorted_times) - 1, int(p * len(sorted_times)))]


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "http" and len(sys.argv) == 7:
        url, key, clients, seconds, first = sys.argv[2], sys.argv[3], int(sys.argv[4]), \
            float(sys.argv[5]), int(sys.argv[6])
        work = lambda c, d, t, f: http_client(url, key, first, clients, c, d, t, f)
    elif mode in ("sqlite", "postgres") and len(sys.argv) == 5:
        target, clients, seconds = sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
        if mode == "sqlite":
            sqlite3.connect(target, isolation_level=None).execute(TABLE).connection.close()
            work = lambda c, d, t, f: sqlite_client(target, c, d, t, f)
        else:
            subprocess.run(["psql", "-X", "-q", "-c", "SET client_min_messages = warning; " +
                            TABLE.replace("INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY"),
                            target], check=True)
            work = lambda c, d, t, f: postgres_client(target, c, d, t, f)
    else:
        sys.exit(__doc__)
    times, failed = [], []
    start = time.monotonic()
    deadline = start + seconds
    threads = [threading.Thread(target=work, args=(c, deadline, times, failed))
               for c in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - start
    times.sort()
    print("%.0f %.2f %.2f %d %d" % (len(times) / elapsed, percentile(times, 0.50) * 1000,
                                    percentile(times, 0.99) * 1000, len(times), len(failed)))


main()
