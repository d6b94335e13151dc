#!/usr/bin/env python3
"""A licensed program: it runs only with a valid licence for this computer,
signed with the vendor's key. Start your own program from it.

The licence is the file "example.licence", looked for (in this order) in
the file the environment variable SYSTEMID_EXAMPLE_LICENCE names, beside
this script (its real folder, through any link to it), in the user's
licence folder of this vendor ($XDG_CONFIG_HOME/systemid-example/ or
~/.config/systemid-example/; on Windows %APPDATA%\\systemid-example\\) and
in the computer's (/etc/systemid-example/; on Windows
%PROGRAMDATA%\\systemid-example\\). Name the folder after yourself
(LICENCE_FOLDER), so that no other vendor's licence file of the same name
is taken for yours.

Your public key comes from vendor_key.py, beside this file: put yours there.
Issue licences with: systemid-licence issue --product "System Id Example" ...

Your revocation list, when you have one, is the file "revocations.txt"
beside this script: ship the newest with each version (or fetch it from your
server and store it there). A licence it names is refused (REVOKED); a list
that does not verify with your key is refused too (TAMPERED), as is a file
that is there but cannot be read. No file: no list.

Needs: the systemid module (bindings/python, or pip install) and the
library it loads (libsystemid.so.1; systemid.dll on Windows).
Run:    python3 licence_check.py
Prints: with a valid licence, three lines on stdout: who it is licensed to,
        the licence file, and the licence's features; otherwise why not, on
        stderr, ending with what to do next (this computer's System Ids to
        send to the vendor, or the licence to have renewed).
Exit:   0 licensed, 1 not licensed, 2 out of memory.
"""
import os
import sys

import systemid
from vendor_key import VENDOR_PUBLIC_KEY

PRODUCT = "System Id Example"
LICENCE_FILE = "example.licence"
LICENCE_VARIABLE = "SYSTEMID_EXAMPLE_LICENCE"
LICENCE_FOLDER = "systemid-example"  # the vendor's own licence folder
# This version's release, 2026-12-01T00:00:00Z: a licence whose
# Updates-Until is before it does not cover this version (UPDATES_ENDED).
RELEASE_DATE = 1796083200
# The vendor's revocation list, beside this script.
REVOCATIONS_FILE = "revocations.txt"

# Accept a licence for the computer name alone (System Id entry 0)? Any
# computer can be given that name, so a real program leaves this off unless
# its licences are issued so on purpose.
ALLOW_NAME_ONLY = False
# Accept network adapters from any source: only for tests in made-up
# machines (a tree mounted over /sys/class/net, a user namespace). A real
# program leaves this off.
ANY_SOURCE = False


def write(stream, text):
    """TEXT to STREAM as UTF-8, exactly as it is, whatever the locale."""
    stream.buffer.write(text.encode("utf-8"))
    stream.buffer.flush()


class ListUnreadable(Exception):
    """The revocation list is there but could not be read."""


def revocations():
    """The text of the vendor's revocation list, None when there is no such
    file (no list); ListUnreadable when it is there but cannot be read."""
    # Beside the script itself (through any link to it), as the licence is.
    path = os.path.join(os.path.dirname(os.path.realpath(__file__)), REVOCATIONS_FILE)
    try:
        with open(path, "rb") as file:
            # A list that is not UTF-8 does not verify, replaced or not.
            return file.read().decode("utf-8", errors="replace")
    except FileNotFoundError:
        return None
    except OSError as error:
        raise ListUnreadable() from error


def check_licence():
    """The exit status: 0 licensed (three lines on stdout), 1 not (the
    reason on stderr), 2 out of memory."""
    # None without the file, but a file that is there and cannot be read is
    # no reason to run without it.
    try:
        revocation_list = revocations()
    except ListUnreadable:
        write(sys.stderr, "The revocation list %s beside this program could not be read: "
                          "reinstall the program.\n" % REVOCATIONS_FILE)
        return 1
    flags = 0
    if ALLOW_NAME_ONLY:
        flags |= systemid.SYSTEMID_LICENCE_ALLOW_NAME_ONLY
    if ANY_SOURCE:
        flags |= systemid.SYSTEMID_LICENCE_ANY_SOURCE
    with systemid.load_licence(LICENCE_FILE, LICENCE_VARIABLE, VENDOR_PUBLIC_KEY, PRODUCT,
                               release_date=RELEASE_DATE, flags=flags,
                               revocations=revocation_list, folder=LICENCE_FOLDER) as licence:
        if licence.outcome is not systemid.LicenceOutcome.VALID:
            # Why not, for a person: it ends with what to do next.
            write(sys.stderr, licence.reason)
            return 1
        licensee = licence.get("Licensee")
        features = licence.values("Feature")
        write(sys.stdout,
              ("Licensed to %s.\n" % licensee if licensee is not None else "Licensed.\n") +
              "Licence file: %s\n" % licence.path +
              "Features: %s\n" % (" ".join(features) if features else "none"))
        return 0


def main():
    try:
        return check_licence()
    except MemoryError:
        write(sys.stderr, "Out of memory.\n")
        return 2


if __name__ == "__main__":
    sys.exit(main())
