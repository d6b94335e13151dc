#!/usr/bin/env python3
"""Activates N computers at once on one order, each from a thread of its
own, spread over the services given; prints the status of each answer, one
a line, in the order of the computers.

Usage: api_race.py ORDER-KEY N URL [URL...]
"""
import json
import sys
import threading
import urllib.error
import urllib.request


def activate(url, key, index, statuses):
    body = json.dumps({"order": key,
                       "system_ids": ["02FC-0000-%04X-564D-" % index]}).encode()
    request = urllib.request.Request(url + "/v1/activations", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            statuses[index] = answer.status
    except urllib.error.HTTPError as error:
        statuses[index] = error.code
    except OSError as error:
        statuses[index] = "error: %s" % error


def main():
    key, count, urls = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    statuses = {}
    threads = [threading.Thread(target=activate, args=(urls[i % len(urls)], key, i + 1, statuses))
               for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for i in range(1, count + 1):
        print(statuses.get(i, "none"))


main()
