#!/usr/bin/env python3
"""Checks the ledger of an order after the service was killed during its
activations: each of the order's records is whole (a number, the licence
text naming that number and the computer's Id, a fingerprint, the
activation as issuer), no computer holds two licences, and every licence
number a client was given (api_race.py --numbers lines) is recorded. Writes
each record's licence to a file of FOLDER for the verifier; prints one line
for each problem, nothing when there is none.

Usage: service_faults_check.py LEDGER.json ORDER-KEY ANSWERS FOLDER
"""
import json
import os
import sys


def main():
    ledger, order, answers, folder = sys.argv[1:5]
    os.makedirs(folder, exist_ok=True)
    records = [r for r in json.load(open(ledger)) if r.get("order") == order]
    recorded = set()
    ids_seen = {}
    for r in records:
        number = r.get("number")
        text = r.get("licence") or ""
        ids = r.get("ids") or []
        if not number:
            print("a record without a number: %r" % r)
            continue
        recorded.add(number)
        if "Licence: %s\n" % number not in text:
            print("%s: its licence text does not name it" % number)
        if len(ids) != 1 or ("System-Id: %s" % ids[0]) not in text:
            print("%s: its Ids %r are not those of its licence" % (number, ids))
        if not r.get("fingerprint"):
            print("%s: no fingerprint" % number)
        if r.get("issuer") != "activation":
            print("%s: issuer %r, not the activation" % (number, r.get("issuer")))
        for system_id in ids:
            if system_id in ids_seen:
                print("%s and %s: both for %s" % (ids_seen[system_id], number, system_id))
            ids_seen[system_id] = number
        with open(os.path.join(folder, number + ".lic"), "w") as out:
            out.write(text)
    given = set()
    for line in open(answers):
        parts = line.split()
        if len(parts) == 2 and parts[0] in ("200", "201"):
            given.add(parts[1])
    for number in sorted(given - recorded):
        print("%s: a client was given it, the ledger does not hold it" % number)
    if not given:
        print("no client was given a licence")


main()
