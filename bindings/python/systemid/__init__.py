"""This computer's System Id and signed licences, through libsystemid.

A licensed program finds its licence file, checks it once and says why
when it does not hold:

    import systemid

    with systemid.load_licence("designer.licence", "DESIGNER_LICENCE", PUBLIC_KEY_PEM,
                               "Quorvane Designer") as licence:
        if licence.outcome is not systemid.LicenceOutcome.VALID:
            raise SystemExit(licence.reason)
        features = licence.values("Feature")

The functions read the machine afresh on every call, as the C library does,
each call once: count() and find() answer from one reading, and its failure
is the cause they raise.

A machine that could not be read completely (the adapter query failed, also
part-way, or the computer name could not be read) raises SystemIdUnreadable:
it is never answered as a machine with fewer adapters, nor as "not this
computer". Running short of memory (or of file descriptors, which the
library reports alike) raises MemoryError. An integer argument that does
not fit the C function's parameter raises ValueError rather than reaching it
cut to another value.

A program that ships its vendor's revocation list (or fetches it) passes
its text as revocations=: a licence the list names is REVOKED, and a list
that does not verify with the key ring is TAMPERED, whatever the licence.

load_licence() looks for the licence file beside the program's main
script, in this user's and then in this computer's licence folder: a
program names its vendor's own folder with folder= ("quorvane" looks in
~/.config/quorvane/ and /etc/quorvane/), which no other vendor's file of
the same name shares.

licence_check() and licence_field() are wrappers over the same check, for a
single answer without a Licence (and so without its reason).

The library loaded is libsystemid.so.1 (systemid.dll on Windows), by that
name alone, found where the system's loader finds libraries; no environment
variable of this module chooses another. It must have interface 1.6 or
later (systemid_interface_version()): importing the module with an older
library raises ImportError, saying so. On Windows, Python 3.8 and later
look for a DLL loaded so in the folder of python.exe, in System32 and in the
folders the program itself named with os.add_dll_directory(), not on PATH
nor in the current folder. A Python program's own files can be edited by
whoever runs it, so this module protects nothing that the program's source
does not.
"""
import ctypes
import datetime
import enum
import os
import sys

__all__ = [
    "Licence", "LicenceNotVerified", "LicenceOutcome", "Reading", "SystemIdUnreadable",
    "compose", "count", "find", "licence_check", "licence_field", "load_licence",
    "open_licence", "outcome_text", "read", "system_ids", "version",
]

_DEFAULT_LIBRARY = "systemid.dll" if sys.platform == "win32" else "libsystemid.so.1"
_lib = ctypes.CDLL(_DEFAULT_LIBRARY)

# The C interface's constants, as systemid.h has them (a test of the source
# tree compares the two).
SYSTEMID_INTERFACE_MAJOR = 1
SYSTEMID_INTERFACE_MINOR = 6

# The negative results of the functions, by name.
SYSTEMID_OUT_OF_MEMORY = -1
SYSTEMID_NO_MATCH = -1
SYSTEMID_UNREADABLE = -2
SYSTEMID_NO_VALUE = -1
SYSTEMID_FAILED = -2
SYSTEMID_UNVERIFIED = -3

# What systemid_read() returns.
SYSTEMID_READ_OK = 0
SYSTEMID_READ_QUERY_FAILED = 1
SYSTEMID_READ_FAILED_PART_WAY = 2
SYSTEMID_READ_NAME_UNREADABLE = 3
SYSTEMID_READ_SHORT_OF_RESOURCES = 4
SYSTEMID_READ_NO_OUTPUT = 5

# What systemid_licence_check() found.
SYSTEMID_LICENCE_VALID = 0
SYSTEMID_LICENCE_NOT_THIS_COMPUTER = 1
SYSTEMID_LICENCE_EXPIRED = 2
SYSTEMID_LICENCE_NOT_YET_VALID = 3
SYSTEMID_LICENCE_OTHER_PRODUCT = 4
SYSTEMID_LICENCE_BAD_SIGNATURE = 5
SYSTEMID_LICENCE_MALFORMED = 6
SYSTEMID_LICENCE_BAD_KEY = 7
SYSTEMID_LICENCE_ADAPTERS_UNREADABLE = 8
SYSTEMID_LICENCE_UNTRUSTED_MACHINE = 9
SYSTEMID_LICENCE_CLOCK_BEHIND = 10
SYSTEMID_LICENCE_TAMPERED = 11
SYSTEMID_LICENCE_UPDATES_ENDED = 12
SYSTEMID_LICENCE_NOT_FOUND = 13
SYSTEMID_LICENCE_UNKNOWN_FLAGS = 14
SYSTEMID_LICENCE_REVOKED = 15

SYSTEMID_NOW = -1
SYSTEMID_LICENCE_ANY_SOURCE = 1
SYSTEMID_LICENCE_ALLOW_NAME_ONLY = 2
SYSTEMID_LICENCE_MAX_SIZE = 65536


class _Reading(ctypes.Structure):
    """systemid_reading: one reading of this computer."""
    _fields_ = [
        ("count", ctypes.c_int64),
        ("computer_name", ctypes.c_char_p),
        ("addresses", ctypes.POINTER(ctypes.c_char_p)),
        ("ids", ctypes.POINTER(ctypes.c_char_p)),
    ]


class _LicenceOptions(ctypes.Structure):
    """systemid_licence_options: what a licence is checked for."""
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("product", ctypes.c_char_p),
        ("now", ctypes.c_int64),
        ("release_date", ctypes.c_int64),
        ("flags", ctypes.c_uint),
        ("padding", ctypes.c_uint),
        ("revocations", ctypes.c_char_p),
        ("reserved", ctypes.c_void_p),
        ("folder", ctypes.c_char_p),
        ("program_folder", ctypes.c_char_p),
    ]


class _Licence(ctypes.Structure):
    """systemid_licence: the library's licence handle, known by pointer only."""



def _interface_of(library):
    """The interface LIBRARY has, as MAJOR * 1000 + MINOR; 0 for one older
    than 1.4, which cannot tell."""
    try:
        function = library.systemid_interface_version
    except AttributeError:
        return 0
    function.restype = ctypes.c_int
    function.argtypes = []
    return function()


_NEEDED = SYSTEMID_INTERFACE_MAJOR * 1000 + SYSTEMID_INTERFACE_MINOR
_HAS = _interface_of(_lib)
if _HAS // 1000 != SYSTEMID_INTERFACE_MAJOR or _HAS < _NEEDED:
    raise ImportError(
        "the systemid module needs libsystemid interface %d.%d or later, but the %s loaded "
        "has %s: install a newer libsystemid" % (
            SYSTEMID_INTERFACE_MAJOR, SYSTEMID_INTERFACE_MINOR, _DEFAULT_LIBRARY,
            "%d.%d" % divmod(_HAS, 1000) if _HAS else "an older one (1.3 or before)"))

# Every prototype, so that ctypes passes and returns the C types: without
# them a 64-bit result or a pointer is cut to an int, and a str is passed as
# wide characters.
_prototypes = {
    "systemid_count": (ctypes.c_int64, []),
    "systemid_compose": (ctypes.c_int64, [ctypes.c_int64, ctypes.c_char_p, ctypes.c_size_t]),
    "systemid_find": (ctypes.c_int64, [ctypes.c_char_p]),
    "systemid_version": (ctypes.c_char_p, []),
    "systemid_interface_version": (ctypes.c_int, []),
    "systemid_read": (ctypes.c_int, [ctypes.POINTER(ctypes.POINTER(_Reading))]),
    "systemid_free": (None, [ctypes.POINTER(_Reading)]),
    "systemid_reading_find": (ctypes.c_int64, [ctypes.POINTER(_Reading), ctypes.c_char_p]),
    "systemid_read_failure_text": (ctypes.c_char_p, [ctypes.c_int]),
    "systemid_licence_check": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p,
                                              ctypes.c_char_p, ctypes.c_int64, ctypes.c_uint]),
    "systemid_licence_field": (ctypes.c_int64, [ctypes.c_char_p, ctypes.c_char_p,
                                                ctypes.c_char_p, ctypes.c_int64,
                                                ctypes.c_char_p, ctypes.c_size_t]),
    "systemid_licence_size_limit": (ctypes.c_size_t, []),
    "systemid_licence_outcome_text": (ctypes.c_char_p, [ctypes.c_int]),
    "systemid_licence_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p,
                                             ctypes.POINTER(_LicenceOptions),
                                             ctypes.POINTER(ctypes.POINTER(_Licence))]),
    "systemid_licence_load": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                             ctypes.POINTER(_LicenceOptions),
                                             ctypes.POINTER(ctypes.POINTER(_Licence))]),
    "systemid_licence_outcome": (ctypes.c_int, [ctypes.POINTER(_Licence)]),
    "systemid_licence_get": (ctypes.c_int64, [ctypes.POINTER(_Licence), ctypes.c_char_p,
                                              ctypes.c_int64, ctypes.c_char_p, ctypes.c_size_t]),
    "systemid_licence_matched_entry": (ctypes.c_int64, [ctypes.POINTER(_Licence)]),
    "systemid_licence_reason": (ctypes.c_int64, [ctypes.POINTER(_Licence), ctypes.c_char_p,
                                                 ctypes.c_size_t]),
    "systemid_licence_path": (ctypes.c_int64, [ctypes.POINTER(_Licence), ctypes.c_char_p,
                                               ctypes.c_size_t]),
    "systemid_licence_close": (None, [ctypes.POINTER(_Licence)]),
}
for _name, (_restype, _argtypes) in _prototypes.items():
    _function = getattr(_lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes

# The longest licence text the library reads: a longer one is malformed,
# and is not even encoded in full here.
_MAX_SIZE = _lib.systemid_licence_size_limit()


class SystemIdUnreadable(Exception):
    """The machine could not be read completely; the message says why."""


class LicenceNotVerified(Exception):
    """A licence field was asked of a licence that is malformed, unsigned, or
    whose signature does not verify with the key."""


class LicenceOutcome(enum.IntEnum):
    """What licence_check() found, or a Licence holds; the values are the
    library's constants."""
    VALID = SYSTEMID_LICENCE_VALID
    NOT_THIS_COMPUTER = SYSTEMID_LICENCE_NOT_THIS_COMPUTER
    EXPIRED = SYSTEMID_LICENCE_EXPIRED
    NOT_YET_VALID = SYSTEMID_LICENCE_NOT_YET_VALID
    OTHER_PRODUCT = SYSTEMID_LICENCE_OTHER_PRODUCT
    BAD_SIGNATURE = SYSTEMID_LICENCE_BAD_SIGNATURE
    MALFORMED = SYSTEMID_LICENCE_MALFORMED
    BAD_KEY = SYSTEMID_LICENCE_BAD_KEY
    ADAPTERS_UNREADABLE = SYSTEMID_LICENCE_ADAPTERS_UNREADABLE
    UNTRUSTED_MACHINE = SYSTEMID_LICENCE_UNTRUSTED_MACHINE
    CLOCK_BEHIND = SYSTEMID_LICENCE_CLOCK_BEHIND
    TAMPERED = SYSTEMID_LICENCE_TAMPERED
    UPDATES_ENDED = SYSTEMID_LICENCE_UPDATES_ENDED
    NOT_FOUND = SYSTEMID_LICENCE_NOT_FOUND
    UNKNOWN_FLAGS = SYSTEMID_LICENCE_UNKNOWN_FLAGS
    REVOKED = SYSTEMID_LICENCE_REVOKED


class Reading:
    """One reading of this computer: its name, and each adapter list entry's
    address ("" for entry 0) and System Id."""

    def __init__(self, computer_name, addresses, ids):
        self.computer_name = computer_name
        self.addresses = addresses
        self.ids = ids

    def __repr__(self):
        return "Reading(%r, %r, %r)" % (self.computer_name, self.addresses, self.ids)


def _utf8(text, what):
    if not isinstance(text, str):
        raise TypeError("%s must be a str, not %s" % (what, type(text).__name__))
    if "\0" in text:
        raise ValueError("%s holds a NUL character" % what)
    return text.encode("utf-8")


def _text(data):
    return data.decode("utf-8", errors="replace")


def _integer(value, what, bits):
    """VALUE for a signed C integer of BITS bits: ctypes would pass a larger
    one cut to its low bits (2**63 as -2**63), a value of another meaning."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__))
    if not -2 ** (bits - 1) <= value < 2 ** (bits - 1):
        raise ValueError("%s must be a %d-bit signed integer: %d" % (what, bits, value))
    return value


def _read_failure(cause):
    """The exception for a reading that failed with CAUSE."""
    text = _text(_lib.systemid_read_failure_text(cause))
    if cause == SYSTEMID_READ_SHORT_OF_RESOURCES:
        return MemoryError(text)
    return SystemIdUnreadable(text)


def _snprintf_text(call):
    """The text of a function that works like snprintf: CALL(buffer, size)
    returns the whole length. Asked again when the text grew meanwhile."""
    size = 64
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = call(buffer, size)
        if length < size:
            return length, buffer.value
        size = length + 1


def version():
    """The library's version, such as "1.0.0.0"."""
    return _text(_lib.systemid_version())


def count():
    """The number of entries of this computer's adapter list (1 + its
    physical network adapters), from one reading."""
    return len(read().ids)


def compose(index):
    """The System Id of entry INDEX, or "SystemIdInvalid" when there is no
    such entry or the machine could not be read completely."""
    index = _integer(index, "index", 64)
    length, text = _snprintf_text(lambda buffer, size: _lib.systemid_compose(index, buffer, size))
    if length < 0:
        raise MemoryError("libsystemid ran short of memory or file descriptors")
    return _text(text)


def _with_reading(use):
    """USE(the library's reading) on one reading of this computer, released
    after; its failure raises its cause."""
    reading = ctypes.POINTER(_Reading)()
    cause = _lib.systemid_read(ctypes.byref(reading))
    try:
        if cause != SYSTEMID_READ_OK:
            raise _read_failure(cause)
        return use(reading)
    finally:
        _lib.systemid_free(reading)


def find(system_id):
    """The index of the first entry whose System Id is SYSTEM_ID (compared by
    its hexadecimal digits, as systemid_find() compares: letter case, the
    dashes and the white space around do not matter), or None when no entry
    gives it. A text that can match nothing is answered without reading the
    machine."""
    wanted = _utf8(system_id, "system_id")
    # Without a reading, the library tells a text that never matches apart.
    if _lib.systemid_reading_find(None, wanted) == SYSTEMID_NO_MATCH:
        return None
    # One reading answers, and its failure is the cause (never a second
    # reading to find out why, which could see another machine).
    entry = _with_reading(lambda reading: _lib.systemid_reading_find(reading, wanted))
    return None if entry == SYSTEMID_NO_MATCH else entry


def read():
    """One reading of this computer (see Reading)."""
    def copied(reading):
        block = reading.contents
        return Reading(_text(block.computer_name),
                       [_text(block.addresses[i]) for i in range(block.count)],
                       [_text(block.ids[i]) for i in range(block.count)])
    return _with_reading(copied)


def system_ids():
    """The System Id of every entry of this computer's adapter list, entry 0
    first, from one reading."""
    return read().ids


def _time(value, what):
    """VALUE (seconds since 1970 UTC, an aware datetime, or a date, taken as
    its midnight UTC) as seconds since 1970 UTC; ValueError before 1970 or
    outside 64 bits, TypeError for anything else."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            raise ValueError("%s must be an aware datetime (with a time zone)" % what)
        value = int(value.timestamp())
    elif isinstance(value, datetime.date):
        value = int(datetime.datetime(value.year, value.month, value.day,
                                      tzinfo=datetime.timezone.utc).timestamp())
    elif isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be seconds since 1970 UTC or a datetime, not %s"
                        % (what, type(value).__name__))
    # Before 1970 the seconds are negative, and -1 would be SYSTEMID_NOW.
    if value < 0:
        raise ValueError("%s must not be before 1970" % what)
    return _integer(value, what, 64)


def _seconds(now):
    """NOW for the library: None is the system clock."""
    if now is None:
        return SYSTEMID_NOW
    if isinstance(now, datetime.date) and not isinstance(now, datetime.datetime):
        raise TypeError("now must be None, seconds since 1970 UTC, or a datetime")
    return _time(now, "now")


def _licence_utf8(licence):
    """LICENCE as UTF-8, or None when it is longer than any licence (it is
    then malformed, and not even encoded in full)."""
    if isinstance(licence, str) and len(licence) > _MAX_SIZE:
        return None
    data = _utf8(licence, "licence")
    return None if len(data) > _MAX_SIZE else data


def licence_check(licence, public_key_pem, product, now=None, any_source=False,
                  allow_name_only=False, revocations=None):
    """A wrapper for one answer: the outcome open_licence() gives, without a
    Licence (so without its reason; a program that tells its user why opens
    the licence instead).

    Checks LICENCE (its text; an e-mail around it is ignored) with the
    vendor's PUBLIC_KEY_PEM for PRODUCT, at NOW (None: the system clock;
    seconds since 1970 UTC or an aware datetime), against one reading of
    this computer. ANY_SOURCE accepts adapters from any source, and
    ALLOW_NAME_ONLY a match on the computer name alone (see
    SYSTEMID_LICENCE_ANY_SOURCE and SYSTEMID_LICENCE_ALLOW_NAME_ONLY in
    systemid.h). REVOCATIONS, the text of the vendor's revocation list
    (None: none), is checked as open_licence() checks it: the library's
    one-call check takes no list, so the licence is then opened and closed
    (which costs a reading of the machine for its reason). A text over the
    library's limit (64 KiB) is MALFORMED. Returns a LicenceOutcome:
    running short of memory is ADAPTERS_UNREADABLE, as the library says."""
    flags = ((SYSTEMID_LICENCE_ANY_SOURCE if any_source else 0) |
             (SYSTEMID_LICENCE_ALLOW_NAME_ONLY if allow_name_only else 0))
    if revocations is not None:
        try:
            with open_licence(licence, public_key_pem, product, now=now, flags=flags,
                              revocations=revocations) as opened:
                return opened.outcome
        except MemoryError:
            return LicenceOutcome.ADAPTERS_UNREADABLE
    licence_utf8 = _licence_utf8(licence)
    if licence_utf8 is None:
        return LicenceOutcome.MALFORMED
    outcome = _lib.systemid_licence_check(licence_utf8,
                                          _utf8(public_key_pem, "public_key_pem"),
                                          _utf8(product, "product"), _seconds(now), flags)
    return LicenceOutcome(outcome)


def licence_field(licence, public_key_pem, name, index=0):
    """A wrapper for one answer: the INDEX-th value (0 first) of field NAME
    of LICENCE once its signature verifies with PUBLIC_KEY_PEM, as
    Licence.get() gives it, or None when there is no such value. Raises
    LicenceNotVerified when it does not verify (also for a text over the
    library's limit, which is malformed)."""
    licence_utf8 = _licence_utf8(licence)
    if licence_utf8 is None:
        raise LicenceNotVerified("the licence is malformed: its text is longer than %d bytes"
                                 % _MAX_SIZE)
    key_utf8 = _utf8(public_key_pem, "public_key_pem")
    name_utf8 = _utf8(name, "name")
    index = _integer(index, "index", 64)
    length, text = _snprintf_text(lambda buffer, size: _lib.systemid_licence_field(
        licence_utf8, key_utf8, name_utf8, index, buffer, size))
    if length == SYSTEMID_NO_VALUE:
        return None
    if length == SYSTEMID_UNVERIFIED:
        raise LicenceNotVerified("the licence is malformed, unsigned, or not signed with this key")
    if length < 0:
        raise MemoryError("libsystemid ran short of memory")
    return _text(text)


class Licence:
    """A licence found, checked once and explained: what open_licence() and
    load_licence() give for every outcome. The machine was read at most
    once, when it was opened; nothing here reads it again.

        with systemid.load_licence("app.licence", "APP_LICENCE", KEY, "App") as licence:
            if licence.outcome is not systemid.LicenceOutcome.VALID:
                raise SystemExit(licence.reason)
            print("Licensed to", licence.get("Licensee"))

    Leaving the with block, close(), or the object's end releases the
    library's handle; a closed Licence raises ValueError when used, as a
    closed file does."""

    def __init__(self, handle):
        # Only open_licence() and load_licence() make one.
        self._handle = handle

    def _live(self):
        if not self._handle:
            raise ValueError("the licence is closed")
        return self._handle

    def close(self):
        """Releases the library's handle; calling it again does nothing."""
        handle, self._handle = self._handle, None
        if handle:
            _lib.systemid_licence_close(handle)

    @property
    def closed(self):
        return not self._handle

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        # Also when __init__ never ran to its end.
        if getattr(self, "_handle", None):
            self.close()

    def __repr__(self):
        if not self._handle:
            return "<systemid.Licence (closed)>"
        return "<systemid.Licence %s>" % self.outcome.name

    @property
    def outcome(self):
        """The LicenceOutcome: VALID only when the licence holds here."""
        return LicenceOutcome(_lib.systemid_licence_outcome(self._live()))

    @property
    def matched_entry(self):
        """The entry of this computer's adapter list whose System Id the
        licence names (0: the computer name alone, with
        SYSTEMID_LICENCE_ALLOW_NAME_ONLY); None unless the outcome is VALID."""
        entry = _lib.systemid_licence_matched_entry(self._live())
        return None if entry < 0 else entry

    def _string(self, function):
        handle = self._live()
        length, text = _snprintf_text(lambda buffer, size: function(handle, buffer, size))
        if length < 0:
            raise MemoryError("libsystemid ran short of memory")
        return _text(text)

    @property
    def reason(self):
        """What a person is told, as lines each ended by a newline: the
        outcome's sentence, the specifics (the line at fault, the dates, the
        Ids, the files found or looked for) and what to do next: a renewal
        quoting the licence number for EXPIRED and UPDATES_ENDED, where to
        run for UNTRUSTED_MACHINE, otherwise, unless VALID, this computer's
        Ids to send to the vendor."""
        return self._string(_lib.systemid_licence_reason)

    @property
    def path(self):
        """The licence file load_licence() used; None for a licence of
        open_licence() or when no file was found."""
        return self._string(_lib.systemid_licence_path) or None

    def get(self, field, index=0):
        """The INDEX-th value (0 first) of FIELD ("Licensee", "Feature",
        "Expires", ...), or None when the licence has no such value. Raises
        LicenceNotVerified when the licence's signature did not verify (also
        for a malformed licence, or none found): a program never reads what
        an unverified licence says. An EXPIRED licence's fields are given."""
        handle = self._live()
        field_utf8 = _utf8(field, "field")
        index = _integer(index, "index", 64)
        length, text = _snprintf_text(lambda buffer, size: _lib.systemid_licence_get(
            handle, field_utf8, index, buffer, size))
        if length == SYSTEMID_NO_VALUE:
            return None
        if length == SYSTEMID_UNVERIFIED:
            raise LicenceNotVerified("the licence's signature did not verify (%s): its fields "
                                     "are not given" % self.outcome.name)
        if length < 0:
            raise MemoryError("libsystemid ran short of memory")
        return _text(text)

    def values(self, field):
        """Every value of FIELD, in the licence's order ([] when none);
        LicenceNotVerified as get()."""
        found = []
        while True:
            value = self.get(field, len(found))
            if value is None:
                return found
            found.append(value)


def _program_folder():
    """The folder of the program's main file, absolute and with its links
    resolved, as load_licence() passes it to the library (for a zip
    application, python3 app.pyz, the folder of the archive, which holds the
    main file); None where there is no main file (the interactive
    interpreter, python -c, an embedding program) or the program is frozen
    into an executable of its own, whose folder the library finds itself."""
    if getattr(sys, "frozen", False):
        return None
    main = getattr(sys.modules.get("__main__"), "__file__", None)
    if not isinstance(main, str) or not main:
        return None
    folder = os.path.dirname(os.path.realpath(main))
    # A main file inside an archive: its "folder" is the archive's file.
    if os.path.isfile(folder):
        folder = os.path.dirname(folder)
    return folder


def _options(product, now, release_date, flags, revocations, folder=None, program_folder=None):
    """The systemid_licence_options of these arguments, and the UTF-8 bytes
    it points to (kept alive with it)."""
    product_utf8 = _utf8(product, "product")
    revocations_utf8 = None if revocations is None else _utf8(revocations, "revocations")
    folder_utf8 = None if folder is None else _utf8(folder, "folder")
    # A path of the file system may hold bytes that are not UTF-8 (as
    # surrogates) or control characters, which the library refuses for the
    # program's folder: such a folder is left to the library's default, so
    # that the licence folders are still looked in.
    program_utf8 = None
    if program_folder is not None and not any(ord(c) < 0x20 or ord(c) == 0x7f
                                              for c in program_folder):
        try:
            program_utf8 = _utf8(program_folder, "program_folder")
        except UnicodeEncodeError:
            pass
    if release_date is None:
        release = 0
    else:
        release = _time(release_date, "release_date")
        if release == 0:
            # 0 tells the library not to check a release date at all.
            raise ValueError("release_date must be after 1970-01-01T00:00:00Z (None: not checked)")
    if isinstance(flags, bool) or not isinstance(flags, int):
        raise TypeError("flags must be an int, not %s" % type(flags).__name__)
    if not 0 <= flags < 2 ** (8 * ctypes.sizeof(ctypes.c_uint)):
        raise ValueError("flags must fit an unsigned int: %d" % flags)
    options = _LicenceOptions(size=ctypes.sizeof(_LicenceOptions), product=product_utf8,
                              now=_seconds(now), release_date=release, flags=flags,
                              revocations=revocations_utf8, folder=folder_utf8,
                              program_folder=program_utf8)
    return options, (product_utf8, revocations_utf8, folder_utf8, program_utf8)


def _opened(outcome, handle):
    if outcome == SYSTEMID_OUT_OF_MEMORY or not handle:
        raise MemoryError("libsystemid ran short of memory")
    return Licence(handle)


def open_licence(text, public_key_pem, product, now=None, release_date=None, flags=0,
                 revocations=None):
    """Checks the licence TEXT (an e-mail around it is ignored) with the
    vendor's PUBLIC_KEY_PEM for PRODUCT, at NOW (None: the system clock;
    seconds since 1970 UTC or an aware datetime), against one reading of
    this computer, and with RELEASE_DATE (this program's release: seconds,
    an aware datetime or a date; None: not checked) against its
    Updates-Until. FLAGS: SYSTEMID_LICENCE_ANY_SOURCE,
    SYSTEMID_LICENCE_ALLOW_NAME_ONLY. REVOCATIONS: the text of the vendor's
    revocation list, as the program ships or keeps it (None: none); it is
    verified with PUBLIC_KEY_PEM, a list that does not verify is TAMPERED
    whatever the licence, and a licence it names is REVOKED. Returns a
    Licence for every outcome (use it in a with statement); MemoryError
    only when memory ran out."""
    if isinstance(text, str):
        # A text longer than any licence is malformed, and not even encoded
        # in full: a character is at least one byte, so the cut text is
        # still too long, and the library says so.
        text = text[:_MAX_SIZE + 1]
    text_utf8 = _utf8(text, "text")
    key_utf8 = _utf8(public_key_pem, "public_key_pem")
    options, _keep = _options(product, now, release_date, flags, revocations)
    handle = ctypes.POINTER(_Licence)()
    outcome = _lib.systemid_licence_open(text_utf8, key_utf8, ctypes.byref(options),
                                         ctypes.byref(handle))
    return _opened(outcome, handle)


def load_licence(file_name, environment_variable, public_key_pem, product, now=None,
                 release_date=None, flags=0, revocations=None, folder=None):
    """Finds the licence file FILE_NAME (a plain file name) and checks it as
    open_licence() does. The places, in order, the first VALID taken: the
    file the ENVIRONMENT_VARIABLE names (None: none); the program's folder,
    which for a Python program is the folder of its main script
    (__main__.__file__, absolute, links resolved; for a zip application
    the folder the archive is in; the interpreter's folder
    when there is none, as in the interactive interpreter or python -c, or
    when its path holds a control character or bytes that are not UTF-8,
    which the library does not take);
    this user's $XDG_CONFIG_HOME/FOLDER/ (by default ~/.config/FOLDER/; on
    Windows %APPDATA%\\FOLDER\\); this computer's /etc/FOLDER/
    (%PROGRAMDATA%\\FOLDER\\). FOLDER is the vendor's own folder name
    (None: the shared "systemid", on Windows "SystemId"): set it to a name
    of your own, so that another vendor's file of the same name is never
    taken for yours. A FOLDER that is no plain folder name (empty, "." or
    "..", a separator, a control character, one of : * ? " < > |, a space
    or dot at its end, a device name of Windows such as CON) is NOT_FOUND, the reason saying so. When no file is
    there, the outcome is NOT_FOUND and the reason names every place looked
    in; the Licence's path names the file used. REVOCATIONS as for
    open_licence()."""
    name_utf8 = _utf8(file_name, "file_name")
    variable_utf8 = None if environment_variable is None else _utf8(environment_variable,
                                                                     "environment_variable")
    key_utf8 = _utf8(public_key_pem, "public_key_pem")
    options, _keep = _options(product, now, release_date, flags, revocations, folder,
                              _program_folder())
    handle = ctypes.POINTER(_Licence)()
    outcome = _lib.systemid_licence_load(name_utf8, variable_utf8, key_utf8,
                                         ctypes.byref(options), ctypes.byref(handle))
    return _opened(outcome, handle)


def outcome_text(outcome):
    """One English sentence for a licence outcome."""
    return _text(_lib.systemid_licence_outcome_text(_integer(int(outcome), "outcome", 32)))
