#!/usr/bin/env python3
"""Activates N computers at once on one order, each from a thread of its
own, spread over the services given; prints the status of each answer, one
a line, in the order of the computers.

With --numbers, each line is the status and the number of the licence the
answer holds ("201 NUMBER"; the status alone when it holds none).

Usage: api_race.py [--numbers] ORDER-KEY N URL [URL...]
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
            number = json.load(answer).get("number", "")
            statuses[index] = ("%d %s" % (answer.status, number)).strip()
    except urllib.error.HTTPError as error:
        statuses[index] = error.code
    except OSError as error:
        statuses[index] = "error: %s" % error


def main():
    arguments = sys.argv[1:]
    numbers = arguments[:1] == ["--numbers"]
    if numbers:
        arguments = arguments[1:]
    key, count, urls = arguments[0], int(arguments[1]), arguments[2:]
    statuses = {}
    threads = [threading.Thread(target=activate, args=(urls[i % len(urls)], key, i + 1, statuses))
               for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for i in range(1, count + 1):
        status = str(statuses.get(i, "none"))
        print(status if numbers else status.split(" ")[0])


main()
