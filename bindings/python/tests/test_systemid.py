"""The systemid module against the library and the systemid program on the
same machine: both must give the same reading, and licences made here with
openssl must get the library's outcomes through the module.

Environment: SYSTEMID_PROGRAM (the systemid program of the same build),
SYSTEMID_TEST_FAKE=1 when the machine is a made-up adapter tree
(tests/e2e/python_e2e.sh runs these tests so, with the library under test
where the system's loader finds it first)."""
import datetime
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import zipapp

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "e2e"))
import make_licence  # noqa: E402

import systemid  # noqa: E402
from systemid import LicenceOutcome  # noqa: E402

PROGRAM = os.environ["SYSTEMID_PROGRAM"]
FAKE = os.environ.get("SYSTEMID_TEST_FAKE") == "1"
PRODUCT = "Quorvane Designer \u00c9dition"  # not ASCII: passed as UTF-8
OTHER_MACHINE = "0000-0000-0000-5A5A-5A5A"


def run(*args):
    result = subprocess.run([PROGRAM, *args], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


@pytest.fixture(scope="module")
def listed():
    """systemid --list on this machine: [(index, address, id)], or None when
    the machine cannot be read."""
    status, out, _ = run("--list")
    if status == 2:
        return None
    assert status in (0, 1), out
    return [tuple(line.split("\t")) for line in out.splitlines()]


@pytest.fixture(scope="module")
def keys():
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "vendor"))
        os.mkdir(os.path.join(folder, "other"))
        vendor = make_licence.key(os.path.join(folder, "vendor"))
        other = make_licence.key(os.path.join(folder, "other"))
        yield {"vendor": vendor, "other": other}


def last_with_address(listed):
    """The Id of the last adapter with an address, else entry 0's."""
    return [row for row in listed if row[0] == "0" or row[1]][-1][2]


def fields(system_id, product=PRODUCT, issued="2026-01-01", extra=()):
    return ["Product: " + product, "Licensee: M\u00fcller & S\u00f6hne, K\u00f6ln",
            "Issued: " + issued, *extra, "System-Id: " + system_id]


def test_version_is_the_programs():
    status, out, _ = run("--version")
    assert status == 0
    assert systemid.version() == out.strip()


def test_no_environment_variable_chooses_the_library(tmp_path):
    # A library of anyone's choosing, named in the environment as the module
    # once allowed: the module still loads libsystemid.
    decoy = tmp_path / "decoy.so"
    decoy.write_bytes(b"not a library")
    env = dict(os.environ, SYSTEMID_LIBRARY=str(decoy))
    result = subprocess.run(
        [sys.executable, "-c", "import systemid; print(systemid._lib._name, systemid.version())"],
        capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    name, version = result.stdout.split()
    assert name == ("systemid.dll" if sys.platform == "win32" else "libsystemid.so.1")
    assert version == run("--version")[1].strip()


def test_an_older_library_is_refused_clearly():
    # A library without systemid_interface_version (1.3 or before), and one
    # that tells an older minor or another major: ImportError naming both.
    child = textwrap.dedent("""
        import ctypes, sys
        real = ctypes.CDLL
        class Older:
            def __init__(self, lib, version):
                self._lib, self._version = lib, version
            def __getattr__(self, name):
                if name == "systemid_interface_version":
                    if self._version is None:
                        raise AttributeError(name)
                    return lambda: self._version
                return getattr(self._lib, name)
        version = None if sys.argv[1] == "none" else int(sys.argv[1])
        ctypes.CDLL = lambda *args, **kwargs: Older(real(*args, **kwargs), version)
        try:
            import systemid
        except ImportError as refused:
            print(refused)
        else:
            print("imported")
        """)
    needed = "%d.%d" % (systemid.SYSTEMID_INTERFACE_MAJOR, systemid.SYSTEMID_INTERFACE_MINOR)
    has = systemid.SYSTEMID_INTERFACE_MAJOR * 1000 + systemid.SYSTEMID_INTERFACE_MINOR
    for version, says in (("none", "an older one"), (str(has - 1), "has 1.%d" % (has % 1000 - 1)),
                          (str(has + 1000), "has 2.%d" % (has % 1000)), (str(has), None)):
        result = subprocess.run([sys.executable, "-c", child, version],
                                capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        if says is None:
            assert result.stdout.strip() == "imported"
        else:
            assert "needs libsystemid interface %s or later" % needed in result.stdout, version
            assert says in result.stdout, version


def test_library_is_loaded_by_name_alone():
    # As the module loads it on each platform: ctypes.CDLL given the file
    # name alone, no folder and no mode, so that the system's loader finds
    # it (on Windows, Python's own search for DLLs).
    child = textwrap.dedent("""
        import ctypes, sys
        sys.platform = sys.argv[1]
        class Loaded(Exception):
            pass
        def load(*args, **kwargs):
            raise Loaded(repr((args, kwargs)))
        ctypes.CDLL = load
        try:
            import systemid
        except Loaded as loaded:
            print(loaded)
        """)
    for platform, name in (("linux", "libsystemid.so.1"), ("win32", "systemid.dll")):
        result = subprocess.run([sys.executable, "-c", child, platform],
                                capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == repr(((name,), {})), platform


def test_reading_is_systemid_list(listed):
    if listed is None:
        for call in (systemid.read, systemid.system_ids, systemid.count,
                     lambda: systemid.find("0000-5352-5631-")):
            with pytest.raises(systemid.SystemIdUnreadable) as failure:
                call()
            assert str(failure.value) != ""
        assert systemid.compose(0) == "SystemIdInvalid"
        return
    reading = systemid.read()
    assert [(str(i), a, s) for i, (a, s) in enumerate(zip(reading.addresses, reading.ids))] == listed
    assert systemid.system_ids() == [row[2] for row in listed]
    assert systemid.count() == len(listed)
    for index, _, system_id in listed:
        assert systemid.compose(int(index)) == system_id
    for index in (-1, len(listed), 2**40):
        assert systemid.compose(index) == "SystemIdInvalid"


def test_find_agrees_with_check(listed):
    if listed is None:
        pytest.skip("the machine cannot be read (covered above)")
    ids = [row[2] for row in listed]
    # Each Id as shown, as copied from an e-mail, and texts that match nothing.
    candidates = ids + [s.lower().rstrip("-") for s in ids] + \
        [" " + ids[-1] + " \n", OTHER_MACHINE, "SystemIdInvalid", "", "-"]
    for candidate in candidates:
        status, out, _ = run("--check", candidate)
        expected = int(out) if status == 0 else None
        assert systemid.find(candidate) == expected, candidate


def test_licence_outcomes(listed, keys):
    vendor_private, vendor_public = keys["vendor"]
    other_private, _ = keys["other"]
    here = last_with_address(listed) if listed else OTHER_MACHINE
    # Without an adapter that has an address, that is the computer name alone.
    name_only = listed is not None and here == listed[0][2]
    machine = LicenceOutcome.VALID if listed else LicenceOutcome.ADAPTERS_UNREADABLE
    if listed is None:
        elsewhere = LicenceOutcome.ADAPTERS_UNREADABLE
    else:
        elsewhere = LicenceOutcome.NOT_THIS_COMPUTER
    at_2027 = 1798761600  # 2027-01-01T00:00:00Z
    vendor = vendor_private
    # label, signing key, fields, product asked, now, expected
    cases = [
        ("for this machine", vendor, fields(here), PRODUCT, None, machine),
        ("for this machine, lower case", vendor, fields(here.lower()), PRODUCT, at_2027, machine),
        ("for another machine", vendor, fields(OTHER_MACHINE), PRODUCT, None, elsewhere),
        ("signed with another key", other_private, fields(here), PRODUCT, None,
         LicenceOutcome.BAD_SIGNATURE),
        ("another product", vendor, fields(here), "Quorvane Designer", None,
         LicenceOutcome.OTHER_PRODUCT),
        ("expired", vendor, fields(here, extra=["Expires: 2026-12-31"]), PRODUCT, at_2027,
         LicenceOutcome.EXPIRED),
        ("not yet valid", vendor, fields(here, extra=["Not-Before: 2027-02-01"]), PRODUCT,
         at_2027, LicenceOutcome.NOT_YET_VALID),
        ("clock behind", vendor, fields(here, issued="2027-03-01"), PRODUCT, at_2027,
         LicenceOutcome.CLOCK_BEHIND),
    ]
    for label, private, lines, product, now, expected in cases:
        licence = make_licence.licence(private, lines)
        outcome = systemid.licence_check(licence, vendor_public, product, now=now, any_source=True,
                                         allow_name_only=name_only)
        assert outcome is expected, label

    licence = make_licence.licence(vendor, fields(here))
    altered = licence.replace("K\u00f6ln", "Koln")
    assert systemid.licence_check(altered, vendor_public, PRODUCT, any_source=True) \
        is LicenceOutcome.BAD_SIGNATURE
    assert systemid.licence_check("Hello", vendor_public, PRODUCT, any_source=True) \
        is LicenceOutcome.MALFORMED
    assert systemid.licence_check(licence, "not a key", PRODUCT, any_source=True) \
        is LicenceOutcome.BAD_KEY
    # In an e-mail with CR LF line ends it is the same licence.
    mail = "Hello,\r\n\r\n" + licence.replace("\n", "\r\n") + "\r\nRegards\r\n"
    assert systemid.licence_check(mail, vendor_public, PRODUCT, any_source=True,
                                  allow_name_only=name_only) is machine
    if FAKE and listed:
        # A made-up adapter tree is no kernel's: only ANY_SOURCE accepts it.
        assert systemid.licence_check(licence, vendor_public, PRODUCT) \
            is LicenceOutcome.UNTRUSTED_MACHINE


def test_licence_limits(listed, keys):
    """The computer name alone counts only when allowed; a text over 64 KiB
    is malformed, checked and asked for a field."""
    vendor_private, vendor_public = keys["vendor"]
    if listed is None:
        pytest.skip("the machine cannot be read")
    name_alone = make_licence.licence(vendor_private, fields(listed[0][2]))
    for allowed, expected in ((False, LicenceOutcome.NOT_THIS_COMPUTER),
                              (True, LicenceOutcome.VALID)):
        assert systemid.licence_check(name_alone, vendor_public, PRODUCT, any_source=True,
                                      allow_name_only=allowed) is expected, allowed
    here = last_with_address(listed)
    licence = make_licence.licence(vendor_private, fields(here))
    padding = systemid.SYSTEMID_LICENCE_MAX_SIZE - len(licence.encode()) - 1
    # At the limit the licence is still read; a byte more and it is malformed.
    at_limit = "x" * padding + "\n" + licence
    over = "x" + at_limit
    assert len(at_limit.encode()) == systemid.SYSTEMID_LICENCE_MAX_SIZE
    expected_here = (LicenceOutcome.NOT_THIS_COMPUTER if here == listed[0][2]
                     else LicenceOutcome.VALID)
    assert systemid.licence_check(at_limit, vendor_public, PRODUCT, any_source=True) \
        is expected_here
    for text in (over, "x" * 10**8 + licence):
        assert systemid.licence_check(text, vendor_public, PRODUCT, any_source=True) \
            is LicenceOutcome.MALFORMED
        with pytest.raises(systemid.LicenceNotVerified):
            systemid.licence_field(text, vendor_public, "Product")
    assert systemid.licence_field(at_limit, vendor_public, "Product") == PRODUCT


# The one table of the outcomes (value, name, sentence), which the library's
# constants and texts are made from.
OUTCOMES_TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "sysid", "licence",
                              "outcomes.h")


def outcome_table():
    """[(value, NAME, sentence)] of sysid/licence/outcomes.h, one X(...) a line."""
    with open(OUTCOMES_TABLE, encoding="utf-8") as file:
        rows = re.findall(r'^\s*X\(\s*k\w+\s*,\s*(\d+)\s*,\s*(\w+)\s*,\s*"((?:[^"\\]|\\.)*)"\s*\)',
                          file.read(), flags=re.M)
    assert rows, "no X(...) line in " + OUTCOMES_TABLE
    return [(int(value), name, sentence) for value, name, sentence in rows]


def test_outcomes_are_the_tables():
    # Every outcome of the table, by its value and name, with its sentence;
    # and no other.
    table = outcome_table()
    assert [(o.value, o.name) for o in LicenceOutcome] == [(v, n) for v, n, _ in table]
    for value, name, sentence in table:
        assert getattr(systemid, "SYSTEMID_LICENCE_" + name) == value, name
        assert systemid.outcome_text(LicenceOutcome(value)) == sentence, name


def test_licence_fields(keys):
    vendor_private, vendor_public = keys["vendor"]
    _, other_public = keys["other"]
    licence = make_licence.licence(vendor_private, fields(
        OTHER_MACHINE, extra=["Feature: export", "Feature: " + "b" * 100]))
    # name, index, expected value (None: no such value)
    cases = [
        ("Feature", 0, "export"),
        ("Feature", 1, "b" * 100),  # longer than a first guess at the length
        ("Feature", 2, None),
        ("Feature", -1, None),
        ("Licensee", 0, "M\u00fcller & S\u00f6hne, K\u00f6ln"),
        ("Product", 0, PRODUCT),
        ("Expires", 0, None),
    ]
    for name, index, expected in cases:
        assert systemid.licence_field(licence, vendor_public, name, index) == expected, (name, index)
    for text, key in ((licence, other_public), (licence.replace("export", "import"), vendor_public),
                      ("no licence", vendor_public)):
        with pytest.raises(systemid.LicenceNotVerified):
            systemid.licence_field(text, key, "Feature")


def test_integers_that_do_not_fit_are_refused(keys):
    """A value outside the C parameter's type raises ValueError: ctypes
    would pass it cut to its low bits (2**63 as -2**63, 2**32 as 0), another
    value that the library would answer for."""
    vendor_private, vendor_public = keys["vendor"]
    licence = make_licence.licence(vendor_private, fields(
        OTHER_MACHINE, extra=["Expires: 2026-12-31", "Feature: export"]))

    def check_at(now):
        return systemid.licence_check(licence, vendor_public, PRODUCT, now=now, any_source=True)

    def field(index):
        return systemid.licence_field(licence, vendor_public, "Feature", index)

    utc = datetime.timezone.utc
    # label, call, expected exception
    cases = [
        ("compose(2**63)", lambda: systemid.compose(2**63), ValueError),
        ("compose(2**64)", lambda: systemid.compose(2**64), ValueError),
        ("compose(-2**63 - 1)", lambda: systemid.compose(-2**63 - 1), ValueError),
        ("compose('1')", lambda: systemid.compose("1"), TypeError),
        ("compose(1.0)", lambda: systemid.compose(1.0), TypeError),
        ("licence_field index 2**63", lambda: field(2**63), ValueError),
        ("licence_field index 2**64", lambda: field(2**64), ValueError),
        ("licence_field index -2**63 - 1", lambda: field(-2**63 - 1), ValueError),
        ("licence_field index '0'", lambda: field("0"), TypeError),
        ("now 2**63", lambda: check_at(2**63), ValueError),
        ("now 2**64 - 1", lambda: check_at(2**64 - 1), ValueError),
        ("now -1", lambda: check_at(-1), ValueError),
        ("now a second before 1970", lambda: check_at(datetime.datetime(
            1969, 12, 31, 23, 59, 59, tzinfo=utc)), ValueError),
        ("now 1.5", lambda: check_at(1.5), TypeError),
        ("outcome_text(2**32)", lambda: systemid.outcome_text(2**32), ValueError),
        ("outcome_text(-2**31 - 1)", lambda: systemid.outcome_text(-2**31 - 1), ValueError),
    ]
    for label, call, expected in cases:
        try:
            answer = call()
        except expected:
            continue
        except Exception as failure:  # noqa: BLE001 (named in the message)
            pytest.fail("%s raised %r, not %s" % (label, failure, expected.__name__))
        pytest.fail("%s answered %r, not %s" % (label, answer, expected.__name__))
    # The largest values that fit reach the library as they are.
    assert systemid.compose(2**63 - 1) == "SystemIdInvalid"
    assert systemid.compose(-2**63) == "SystemIdInvalid"
    assert field(2**63 - 1) is None
    assert field(0) == "export"
    # After its expiry, not cut to a time before 1970 (before Issued).
    assert check_at(2**63 - 1) is LicenceOutcome.EXPIRED
    assert check_at(datetime.datetime(2027, 1, 1, tzinfo=utc)) is LicenceOutcome.EXPIRED


def test_short_of_resources_raises_memory_error(keys):
    """The library's documented failures for running short of memory or file
    descriptors, through the real library: with no file descriptor left the
    adapters cannot be read, and every reading function raises MemoryError
    (never SystemIdUnreadable or an answer); the licence check, which has no
    exception, says ADAPTERS_UNREADABLE."""
    vendor_private, vendor_public = keys["vendor"]
    licence = make_licence.licence(vendor_private, fields(OTHER_MACHINE))
    child = textwrap.dedent("""
        import os, resource, sys
        import systemid
        licence, key, product = sys.argv[1:4]
        calls = [
            ("count", systemid.count),
            ("find", lambda: systemid.find("0000-0000-0000-5A5A-5A5A")),
            ("read", systemid.read),
            ("system_ids", systemid.system_ids),
            ("compose", lambda: systemid.compose(0)),
            ("licence_check", lambda: systemid.licence_check(licence, key, product,
                                                              any_source=True).name),
        ]
        free = os.open(os.devnull, os.O_RDONLY)
        os.close(free)
        # No descriptor from the lowest free one on.
        resource.setrlimit(resource.RLIMIT_NOFILE,
                           (free, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
        for name, call in calls:
            try:
                print(name, "returned", call())
            except Exception as failure:
                print(name, "raised", type(failure).__name__)
        """)
    result = subprocess.run([sys.executable, "-c", child, licence, vendor_public, PRODUCT],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "count raised MemoryError",
        "find raised MemoryError",
        "read raised MemoryError",
        "system_ids raised MemoryError",
        "compose raised MemoryError",
        "licence_check returned ADAPTERS_UNREADABLE",
    ]


def test_licence_field_failures(keys, monkeypatch):
    """Each documented failure of systemid_licence_field, as the library
    returns it: -2 (memory ran out, or the signature library failed) is
    MemoryError, never "no such value" or "not verified"."""
    vendor_private, vendor_public = keys["vendor"]
    licence = make_licence.licence(vendor_private, fields(OTHER_MACHINE))
    for returned, expected in ((-1, None), (-2, MemoryError), (-3, systemid.LicenceNotVerified)):
        monkeypatch.setattr(systemid._lib, "systemid_licence_field",
                            lambda *args, returned=returned: returned)
        if expected is None:
            assert systemid.licence_field(licence, vendor_public, "Feature") is None
        else:
            with pytest.raises(expected):
                systemid.licence_field(licence, vendor_public, "Feature")


UTC = datetime.timezone.utc
ANY_SOURCE = systemid.SYSTEMID_LICENCE_ANY_SOURCE
NAME_ONLY = systemid.SYSTEMID_LICENCE_ALLOW_NAME_ONLY
LICENSEE = "M\u00fcller & S\u00f6hne, K\u00f6ln"


def test_licence_handle_outcomes(listed, keys):
    """open_licence() gives a handle for every outcome, with the entry that
    matched, the fields once the signature verified, and the reason."""
    vendor_private, vendor_public = keys["vendor"]
    other_private, _ = keys["other"]
    if listed is None:
        here, name_alone = OTHER_MACHINE, OTHER_MACHINE
    else:
        here, name_alone = last_with_address(listed), listed[0][2]
    has_adapter = listed is not None and here != name_alone
    unreadable = LicenceOutcome.ADAPTERS_UNREADABLE
    # The entry each matches: the adapters are tried before entry 0, and an
    # adapter without an address gives entry 0's Id (the name alone) too.
    here_entry = int([row for row in listed if row[2] == here][0][0]) if has_adapter else None
    name_entry = None if listed is None else next(
        (int(row[0]) for row in listed[1:] if row[2] == name_alone), 0)
    # The entry a licence for `here` matches with ALLOW_NAME_ONLY.
    here_or_name = here_entry if has_adapter else name_entry

    def when_readable(outcome):
        return outcome if listed is not None else unreadable

    updates = fields(here, extra=["Updates-Until: 2026-06-30"])
    last_second = datetime.datetime(2026, 6, 30, 23, 59, 59, tzinfo=UTC)
    # label, signing key, fields, keyword arguments, expected outcome, entry
    # matched (None: none), Licensee (None: not given, LicenceNotVerified:
    # the fields are refused).
    cases = [
        ("for an adapter of this machine", vendor_private, fields(here), {"flags": ANY_SOURCE},
         LicenceOutcome.VALID if has_adapter else
         when_readable(LicenceOutcome.NOT_THIS_COMPUTER), here_entry, LICENSEE),
        ("name alone, not allowed", vendor_private, fields(name_alone), {"flags": ANY_SOURCE},
         when_readable(LicenceOutcome.NOT_THIS_COMPUTER), None, LICENSEE),
        ("name alone, allowed", vendor_private, fields(name_alone),
         {"flags": ANY_SOURCE | NAME_ONLY}, when_readable(LicenceOutcome.VALID), name_entry,
         LICENSEE),
        ("released on the last day of updates (seconds)", vendor_private, updates,
         {"flags": ANY_SOURCE | NAME_ONLY, "release_date": int(last_second.timestamp())},
         when_readable(LicenceOutcome.VALID), here_or_name, LICENSEE),
        ("released on the last day of updates (a date)", vendor_private, updates,
         {"flags": ANY_SOURCE | NAME_ONLY, "release_date": datetime.date(2026, 6, 30)},
         when_readable(LicenceOutcome.VALID), here_or_name, LICENSEE),
        ("released a second after updates ended", vendor_private, updates,
         {"flags": ANY_SOURCE | NAME_ONLY,
          "release_date": last_second + datetime.timedelta(seconds=1)},
         LicenceOutcome.UPDATES_ENDED, None, LICENSEE),
        ("released after updates ended (another time zone)", vendor_private, updates,
         {"flags": ANY_SOURCE | NAME_ONLY, "release_date": datetime.datetime(
             2026, 7, 1, 1, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))},
         LicenceOutcome.UPDATES_ENDED, None, LICENSEE),
        ("no release date: updates not checked", vendor_private, updates,
         {"flags": ANY_SOURCE | NAME_ONLY}, when_readable(LicenceOutcome.VALID), here_or_name,
         LICENSEE),
        ("expired: its fields are still given", vendor_private,
         fields(here, extra=["Expires: 2026-12-31"]),
         {"flags": ANY_SOURCE, "now": datetime.datetime(2027, 1, 1, tzinfo=UTC)},
         LicenceOutcome.EXPIRED, None, LICENSEE),
        ("signed with another key", other_private, fields(here), {"flags": ANY_SOURCE},
         LicenceOutcome.BAD_SIGNATURE, None, systemid.LicenceNotVerified),
        ("a flag the library does not know", vendor_private, fields(here), {"flags": 1 << 20},
         LicenceOutcome.UNKNOWN_FLAGS, None, systemid.LicenceNotVerified),
    ]
    if FAKE and listed is not None:
        cases.append(("a made-up machine without ANY_SOURCE", vendor_private, fields(here), {},
                      LicenceOutcome.UNTRUSTED_MACHINE, None, LICENSEE))
    for label, private, lines, options, expected, entry, licensee in cases:
        text = make_licence.licence(private, lines)
        with systemid.open_licence(text, vendor_public, PRODUCT, **options) as licence:
            assert licence.outcome is expected, label
            assert licence.matched_entry == entry, label
            assert licence.path is None, label
            reason = licence.reason
            assert reason.startswith(systemid.outcome_text(expected) + "\n"), (label, reason)
            assert reason.endswith("\n"), label
            if expected is LicenceOutcome.UPDATES_ENDED:
                assert "2026-06-30" in reason, (label, reason)
            if isinstance(licensee, type):
                with pytest.raises(licensee):
                    licence.get("Licensee")
                with pytest.raises(licensee):
                    licence.values("Feature")
            else:
                assert licence.get("Licensee") == licensee, label
                assert licence.get("Licensee", 1) is None, label
                assert licence.get("Product") == PRODUCT, label


def test_licence_handle_fields_and_closing(keys):
    vendor_private, vendor_public = keys["vendor"]
    text = make_licence.licence(vendor_private, fields(
        OTHER_MACHINE, extra=["Feature: export", "Feature: " + "b" * 100]))
    licence = systemid.open_licence(text, vendor_public, PRODUCT, flags=ANY_SOURCE)
    # field, index, expected value (None: no such value)
    cases = [
        ("Feature", 0, "export"),
        ("Feature", 1, "b" * 100),  # longer than a first guess at the length
        ("Feature", 2, None),
        ("Feature", -1, None),
        ("Expires", 0, None),
        ("Issued", 0, "2026-01-01"),
    ]
    for field, index, expected in cases:
        assert licence.get(field, index) == expected, (field, index)
    assert licence.values("Feature") == ["export", "b" * 100]
    assert licence.values("Expires") == []
    assert licence.values("System-Id") == [OTHER_MACHINE]
    with licence as same:
        assert same is licence
    # Leaving the with block closed it; every use is refused from then on,
    # and closing again does nothing.
    assert licence.closed
    licence.close()
    for label, use in (("outcome", lambda: licence.outcome), ("reason", lambda: licence.reason),
                       ("path", lambda: licence.path), ("get", lambda: licence.get("Feature")),
                       ("values", lambda: licence.values("Feature")),
                       ("matched_entry", lambda: licence.matched_entry),
                       ("with", lambda: licence.__enter__())):
        with pytest.raises(ValueError, match="closed"):
            use()
        assert licence.closed, label
    assert "closed" in repr(licence)


def test_licence_handle_malformed_reason_names_the_line(keys):
    vendor_private, vendor_public = keys["vendor"]
    good = make_licence.licence(vendor_private, fields(OTHER_MACHINE))
    lines = good.splitlines(keepends=True)
    # A line that is not "Name: value" as the 4th line of the text.
    broken = "".join(lines[:3] + ["no colon here\n"] + lines[3:])
    # text, what the reason must hold
    cases = [
        (broken, "line 4: "),
        ("Hello\n", "-----BEGIN SYSTEMID LICENCE-----"),
        ("x" * (systemid.SYSTEMID_LICENCE_MAX_SIZE + 1), "longer than 64 KiB"),
        ("x" * 10**7, "longer than 64 KiB"),
    ]
    for text, words in cases:
        with systemid.open_licence(text, vendor_public, PRODUCT, flags=ANY_SOURCE) as licence:
            assert licence.outcome is LicenceOutcome.MALFORMED, words
            assert words in licence.reason, (words, licence.reason)
            with pytest.raises(systemid.LicenceNotVerified):
                licence.get("Product")


def test_licence_load_folders(keys, tmp_path, monkeypatch):
    """load_licence() looks in the folder of the program's main script (the
    real one, through a link; the archive's of a zip application; the
    interpreter's without a script), and with
    folder= in $XDG_CONFIG_HOME/FOLDER/ instead of the shared systemid/; a
    folder name that is none is NOT_FOUND, the reason saying so."""
    vendor_private, vendor_public = keys["vendor"]
    name = "python-folders-%d.licence" % os.getpid()
    config = tmp_path / "config"
    app = tmp_path / "app"
    (tmp_path / "links").mkdir()
    for folder in (config / "systemid", config / "vendor-x", app):
        folder.mkdir(parents=True)
    (tmp_path / "key.pem").write_text(vendor_public, encoding="utf-8")
    program = textwrap.dedent("""
        import sys, systemid
        folder = None if sys.argv[3] == "-" else sys.argv[3]
        with systemid.load_licence(sys.argv[1], None, open(sys.argv[2]).read(), "P",
                                   folder=folder) as licence:
            print(licence.outcome.name)
            print(licence.path)
            sys.stdout.write(licence.reason)
        """)
    (app / "main.py").write_text(program, encoding="utf-8")
    os.symlink(app / "main.py", tmp_path / "links" / "main.py")
    # A zip application: its __main__.py lies inside the archive, whose
    # path is no folder.
    (tmp_path / "zipped").mkdir()
    (tmp_path / "zipped" / "__main__.py").write_text(program, encoding="utf-8")
    zipapp.create_archive(tmp_path / "zipped", app / "main.pyz")
    licence = make_licence.licence(vendor_private, fields(OTHER_MACHINE))
    env = dict(os.environ, XDG_CONFIG_HOME=str(config))
    env.pop("SYSTEMID_TEST_LICENCE", None)

    def load(*command, folder="-"):
        result = subprocess.run([sys.executable, *command, name, str(tmp_path / "key.pem"),
                                 folder], capture_output=True, text=True, env=env)
        assert result.returncode == 0, result.stderr
        outcome, path, reason = result.stdout.split("\n", 2)
        return outcome, path, reason

    def put(*folders):
        for folder in (config / "systemid", config / "vendor-x", app):
            if (folder / name).exists():
                (folder / name).unlink()
        for folder in folders:
            (folder / name).write_text(licence, encoding="utf-8")

    interpreter = os.path.dirname(os.path.realpath(sys.executable))
    put(app)
    for label, command in (("the script", [str(app / "main.py")]),
                           ("a link to it", [str(tmp_path / "links" / "main.py")]),
                           ("a zip application", [str(app / "main.pyz")])):
        assert load(*command)[1] == str(app / name), label
    put()
    _, path, reason = load("-c", program)
    assert path == "None"
    assert "  %s (the program's folder): no such file" % os.path.join(interpreter, name) in reason

    put(config / "systemid")
    outcome, path, reason = load(str(app / "main.py"), folder="vendor-x")
    assert (outcome, path) == ("NOT_FOUND", "None"), reason
    assert "  %s (this user's licence folder): no such file" % (config / "vendor-x" / name) in reason
    assert "  /etc/vendor-x/%s (this computer's licence folder)" % name in reason
    put(config / "vendor-x")
    assert load(str(app / "main.py"), folder="vendor-x")[1] == str(config / "vendor-x" / name)
    put(config / "systemid")
    assert load(str(app / "main.py"))[1] == str(config / "systemid" / name)
    # A script's folder the library would refuse as the program's (a
    # control character in it): the licence folders are still looked in.
    odd = tmp_path / "tab\there"
    odd.mkdir()
    (odd / "main.py").write_text(program, encoding="utf-8")
    assert load(str(odd / "main.py"))[1] == str(config / "systemid" / name)
    for wrong in ("", "..", "vendor/x", "vendor\\x", "vendor\tx", "vendor."):
        outcome, path, reason = load(str(app / "main.py"), folder=wrong)
        assert (outcome, path) == ("NOT_FOUND", "None"), wrong
        assert "must be a plain folder name" in reason, (wrong, reason)
    with pytest.raises(ValueError, match="folder"):
        systemid.load_licence(name, None, vendor_public, "P", folder="a\0b")
    with pytest.raises(TypeError, match="folder"):
        systemid.load_licence(name, None, vendor_public, "P", folder=b"vendor-x")


def test_licence_load_places(listed, keys, tmp_path, monkeypatch):
    """load_licence() takes the first VALID file of the environment
    variable's, the program's folder, $XDG_CONFIG_HOME/systemid/ and
    /etc/systemid/; its path names the file; with none there, NOT_FOUND
    names every place looked in. Where the machine cannot be read no
    licence is VALID: the first file found is the one given."""
    vendor_private, vendor_public = keys["vendor"]
    other_private, _ = keys["other"]
    here = last_with_address(listed) if listed else OTHER_MACHINE
    flags = ANY_SOURCE | NAME_ONLY
    # A name no file of this machine has, so that the program's folder and
    # /etc/systemid/ have none.
    name = "python-test-%d.licence" % os.getpid()
    variable = "SYSTEMID_PYTHON_TEST_LICENCE"
    config = tmp_path / "config"
    user_file = config / "systemid" / name
    named_file = tmp_path / "named" / "chosen.licence"
    valid = make_licence.licence(vendor_private, fields(here))
    forged = make_licence.licence(other_private, fields(here))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(config))
    unreadable = LicenceOutcome.ADAPTERS_UNREADABLE
    # label, variable's file (None: unset; "missing": no file), user's file
    # (None: none), (expected outcome, file used) where the machine can be
    # read, and where it cannot
    cases = [
        ("the variable's file", valid, None,
         (LicenceOutcome.VALID, named_file), (unreadable, named_file)),
        ("the user's file", None, valid,
         (LicenceOutcome.VALID, user_file), (unreadable, user_file)),
        ("the variable names a missing file", "missing", valid,
         (LicenceOutcome.VALID, user_file), (unreadable, user_file)),
        ("the first VALID one, not the first", forged, valid,
         (LicenceOutcome.VALID, user_file), (LicenceOutcome.BAD_SIGNATURE, named_file)),
        ("none VALID: the first found", forged, forged,
         (LicenceOutcome.BAD_SIGNATURE, named_file), (LicenceOutcome.BAD_SIGNATURE, named_file)),
        ("no file at all", "missing", None,
         (LicenceOutcome.NOT_FOUND, None), (LicenceOutcome.NOT_FOUND, None)),
    ]
    for label, named_text, user_text, readable, not_readable in cases:
        expected, used = readable if listed is not None else not_readable
        for path, text in ((named_file, named_text), (user_file, user_text)):
            path.parent.mkdir(parents=True, exist_ok=True)
            if path.exists():
                path.unlink()
            if text not in (None, "missing"):
                path.write_text(text, encoding="utf-8")
        if named_text is None:
            monkeypatch.delenv(variable, raising=False)
        else:
            monkeypatch.setenv(variable, str(named_file))
        with systemid.load_licence(name, variable, vendor_public, PRODUCT, flags=flags) as licence:
            assert licence.outcome is expected, label
            assert licence.path == (None if used is None else str(used)), label
            if expected is LicenceOutcome.VALID:
                assert licence.get("Licensee") == LICENSEE, label
            if expected is LicenceOutcome.NOT_FOUND:
                reason = licence.reason
                # The program's folder is pytest's main file's (see
                # test_licence_load_folders for where it is).
                for place in (str(named_file), str(user_file),
                              "/%s (the program's folder)" % name,
                              os.path.join("/etc/systemid", name)):
                    assert place in reason, (label, place, reason)
                with pytest.raises(systemid.LicenceNotVerified):
                    licence.get("Licensee")
                assert licence.matched_entry is None

    # A name with a folder is no plain file name: NOT_FOUND, and it says so.
    monkeypatch.delenv(variable, raising=False)
    with systemid.load_licence("systemid/" + name, variable, vendor_public, PRODUCT,
                               flags=flags) as licence:
        assert licence.outcome is LicenceOutcome.NOT_FOUND
        assert "plain file name" in licence.reason


def test_revocation_lists(listed, keys, tmp_path, monkeypatch):
    """revocations= wherever a licence is checked: a licence the vendor's
    list names is REVOKED with the list (before the machine is looked at)
    and holds without it; a list altered by one byte, or signed with a key
    the ring lacks, is TAMPERED whatever the licence, the reason saying
    why."""
    vendor_private, vendor_public = keys["vendor"]
    other_private, other_public = keys["other"]
    here = last_with_address(listed) if listed else OTHER_MACHINE
    flags = ANY_SOURCE | NAME_ONLY
    holds = LicenceOutcome.VALID if listed is not None else LicenceOutcome.ADAPTERS_UNREADABLE
    revoked = make_licence.licence(vendor_private, fields(here, extra=["Licence: Q-0001"]))
    renewal = make_licence.licence(vendor_private, fields(here, extra=["Licence: Q-0002"]))

    def listing(private, public):
        return make_licence.revocations(private, [
            "Issued: 2026-05-01", "Sequence: 4", "Revoked: Q-0001; superseded by Q-0002",
            "Revoked: Q-0003", "Key-Id: " + make_licence.key_id(public)])

    good = listing(vendor_private, vendor_public)
    edited = good.replace("Revoked: Q-0003", "Revoked: Q-0004")
    foreign = listing(other_private, other_public)
    # label, licence, list (None: none), outcome, what the reason holds
    cases = [
        ("revoked, with the list", revoked, good, LicenceOutcome.REVOKED,
         "Licence Q-0001 is on the vendor's revocation list of 2026-05-01.\n"
         "It was superseded by licence Q-0002: use that licence instead.\n"),
        ("revoked, without the list", revoked, None, holds, ""),
        ("its renewal, with the list", renewal, good, holds, ""),
        ("a list with one byte edited", renewal, edited, LicenceOutcome.TAMPERED,
         "the signature does not verify with the key its Key-Id names"),
        ("a list signed with a key the ring lacks", renewal, foreign, LicenceOutcome.TAMPERED,
         "the revocation list was signed with the key %s, which this program does not hold"
         % make_licence.key_id(other_public)),
    ]
    name = "python-revocations-%d.licence" % os.getpid()
    variable = "SYSTEMID_PYTHON_TEST_LICENCE"
    named_file = tmp_path / "chosen.licence"
    monkeypatch.setenv(variable, str(named_file))
    for label, text, revocations, expected, words in cases:
        named_file.write_text(text, encoding="utf-8")
        with systemid.open_licence(text, vendor_public, PRODUCT, flags=flags,
                                   revocations=revocations) as opened, \
                systemid.load_licence(name, variable, vendor_public, PRODUCT, flags=flags,
                                      revocations=revocations) as loaded:
            for how, licence in (("open", opened), ("load", loaded)):
                assert licence.outcome is expected, (label, how)
                assert words in licence.reason, (label, how, licence.reason)
        assert systemid.licence_check(text, vendor_public, PRODUCT, any_source=True,
                                      allow_name_only=True, revocations=revocations) \
            is expected, label
    # A revoked licence's fields are still given (it verified).
    with systemid.open_licence(revoked, vendor_public, PRODUCT, flags=flags,
                               revocations=good) as licence:
        assert licence.get("Licence") == "Q-0001"
    for revocations, error in ((good.encode(), TypeError), (good + "\0", ValueError)):
        with pytest.raises(error, match="revocations"):
            systemid.open_licence(revoked, vendor_public, PRODUCT, revocations=revocations)


def test_licence_handle_arguments_are_refused(keys):
    """Arguments the C struct cannot hold as they are raise before the
    library is called: ctypes would pass them cut to another value."""
    vendor_private, vendor_public = keys["vendor"]
    text = make_licence.licence(vendor_private, fields(OTHER_MACHINE))

    def opened(**options):
        return systemid.open_licence(text, vendor_public, PRODUCT, **options)

    def loaded(**options):
        return systemid.load_licence("x.licence", None, vendor_public, PRODUCT, **options)

    naive = datetime.datetime(2026, 1, 1)
    # label, call, expected exception
    cases = [
        ("now 2**63", lambda: opened(now=2**63), ValueError),
        ("now -1", lambda: opened(now=-1), ValueError),
        ("now naive", lambda: opened(now=naive), ValueError),
        ("now a date", lambda: opened(now=datetime.date(2026, 1, 1)), TypeError),
        ("release 2**63", lambda: opened(release_date=2**63), ValueError),
        ("release 2**64 + 5", lambda: loaded(release_date=2**64 + 5), ValueError),
        ("release -5", lambda: opened(release_date=-5), ValueError),
        ("release 0 (would mean unchecked)", lambda: opened(release_date=0), ValueError),
        ("release before 1970", lambda: opened(release_date=datetime.datetime(
            1969, 12, 31, 23, 59, 59, tzinfo=UTC)), ValueError),
        ("release naive", lambda: loaded(release_date=naive), ValueError),
        ("release 1.5", lambda: opened(release_date=1.5), TypeError),
        ("release '2026-01-01'", lambda: opened(release_date="2026-01-01"), TypeError),
        ("flags 2**32", lambda: opened(flags=2**32), ValueError),
        ("flags -1", lambda: opened(flags=-1), ValueError),
        ("flags True", lambda: opened(flags=True), TypeError),
        ("product None", lambda: systemid.open_licence(text, vendor_public, None), TypeError),
        ("text with NUL", lambda: systemid.open_licence(text + "\0", vendor_public, PRODUCT),
         ValueError),
        ("file name bytes", lambda: systemid.load_licence(b"x", None, vendor_public, PRODUCT),
         TypeError),
    ]
    for label, call, expected in cases:
        try:
            answer = call()
        except expected:
            continue
        except Exception as failure:  # noqa: BLE001 (named in the message)
            pytest.fail("%s raised %r, not %s" % (label, failure, expected.__name__))
        answer.close()
        pytest.fail("%s answered %r, not %s" % (label, answer, expected.__name__))
    # The largest value that fits reaches the library as it is: after the
    # licence's updates ended (the dates are checked before the machine is
    # read), not cut to 0, "not checked".
    updates = make_licence.licence(vendor_private, fields(OTHER_MACHINE, extra=[
        "Updates-Until: 2026-06-30"]))
    with systemid.open_licence(updates, vendor_public, PRODUCT, release_date=2**63 - 1,
                               flags=ANY_SOURCE) as licence:
        assert licence.outcome is LicenceOutcome.UPDATES_ENDED


def test_licence_handle_out_of_memory(keys, monkeypatch):
    """open and load return -1, with no handle, only when memory ran out:
    MemoryError, never a Licence."""
    _, vendor_public = keys["vendor"]
    calls = (("systemid_licence_open", lambda: systemid.open_licence("x", vendor_public, PRODUCT)),
             ("systemid_licence_load",
              lambda: systemid.load_licence("x.licence", None, vendor_public, PRODUCT)))
    for function, call in calls:
        monkeypatch.setattr(systemid._lib, function, lambda *args: -1)
        with pytest.raises(MemoryError):
            call()


def test_count_and_find_read_once(monkeypatch):
    """count() and find() answer from one reading; when it fails, its cause
    is what they raise, and the machine is not read a second time."""
    real_read = systemid._lib.systemid_read
    for cause, expected in ((systemid.SYSTEMID_READ_FAILED_PART_WAY, systemid.SystemIdUnreadable),
                            (systemid.SYSTEMID_READ_NAME_UNREADABLE, systemid.SystemIdUnreadable),
                            (systemid.SYSTEMID_READ_SHORT_OF_RESOURCES, MemoryError)):
        for label, call in (("count", systemid.count),
                            ("find", lambda: systemid.find(OTHER_MACHINE))):
            readings = []

            def failed(out, cause=cause):
                readings.append(cause)
                return cause

            monkeypatch.setattr(systemid._lib, "systemid_read", failed)
            for other in ("systemid_count", "systemid_find"):
                monkeypatch.setattr(systemid._lib, other, lambda *args: pytest.fail(
                    "a second way of reading the machine was used"))
            with pytest.raises(expected) as failure:
                call()
            assert str(failure.value) == systemid._lib.systemid_read_failure_text(cause).decode()
            assert readings == [cause], label
    monkeypatch.setattr(systemid._lib, "systemid_read", real_read)
    # A text that can match nothing is answered without any reading.
    monkeypatch.setattr(systemid._lib, "systemid_read",
                        lambda out: pytest.fail("read for a text that matches nothing"))
    for text in ("", "-", "SystemIdInvalid", "0000-0000-0000-5A5A-5A5G", "0000 0000",
                 "\u0660\u0661"):
        assert systemid.find(text) is None, text
