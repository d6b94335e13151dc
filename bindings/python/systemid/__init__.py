"""This computer's System Id and signed licences, through libsystemid.

The functions read the machine afresh on every call, as the C library does:

    import systemid

    outcome = systemid.licence_check(licence_text, PUBLIC_KEY_PEM, "Quorvane Designer")
    if outcome is not systemid.LicenceOutcome.VALID:
        raise SystemExit(systemid.outcome_text(outcome))

A machine that could not be read completely (the adapter query failed, also
part-way, or the computer name could not be read) raises SystemIdUnreadable:
it is never answered as a machine with fewer adapters, nor as "not this
computer". Running short of memory (or of file descriptors, which the
library reports alike) raises MemoryError. An integer argument that does
not fit the C function's parameter raises ValueError rather than reaching it
cut to another value.

The library loaded is libsystemid.so.1 (systemid.dll on Windows), by that
name alone, found where the system's loader finds libraries; no environment
variable of this module chooses another. On Windows, Python 3.8 and later
look for a DLL loaded so in the folder of python.exe, in System32 and in the
folders the program itself named with os.add_dll_directory(), not on PATH
nor in the current folder. A Python program's own files can be edited by
whoever runs it, so this module protects nothing that the program's source
does not.
"""
import ctypes
import datetime
import enum
import sys

__all__ = [
    "LicenceNotVerified", "LicenceOutcome", "Reading", "SystemIdUnreadable", "compose",
    "count", "find", "licence_check", "licence_field", "outcome_text", "read",
    "system_ids", "version",
]

_DEFAULT_LIBRARY = "systemid.dll" if sys.platform == "win32" else "libsystemid.so.1"
_lib = ctypes.CDLL(_DEFAULT_LIBRARY)

# The C interface's constants, as systemid.h has them (a test of the source
# tree compares the two).
SYSTEMID_INTERFACE_MAJOR = 1
SYSTEMID_INTERFACE_MINOR = 2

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
SYSTEMID_LICENCE_UNKNOWN_FLAGS = 12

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


# Every prototype, so that ctypes passes and returns the C types: without
# them a 64-bit result or a pointer is cut to an int, and a str is passed as
# wide characters.
_prototypes = {
    "systemid_count": (ctypes.c_int64, []),
    "systemid_compose": (ctypes.c_int64, [ctypes.c_int64, ctypes.c_char_p, ctypes.c_size_t]),
    "systemid_find": (ctypes.c_int64, [ctypes.c_char_p]),
    "systemid_version": (ctypes.c_char_p, []),
    "systemid_read": (ctypes.c_int, [ctypes.POINTER(ctypes.POINTER(_Reading))]),
    "systemid_free": (None, [ctypes.POINTER(_Reading)]),
    "systemid_read_failure_text": (ctypes.c_char_p, [ctypes.c_int]),
    "systemid_licence_check": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p,
                                              ctypes.c_char_p, ctypes.c_int64, ctypes.c_uint]),
    "systemid_licence_field": (ctypes.c_int64, [ctypes.c_char_p, ctypes.c_char_p,
                                                ctypes.c_char_p, ctypes.c_int64,
                                                ctypes.c_char_p, ctypes.c_size_t]),
    "systemid_licence_outcome_text": (ctypes.c_char_p, [ctypes.c_int]),
}
for _name, (_restype, _argtypes) in _prototypes.items():
    _function = getattr(_lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes


class SystemIdUnreadable(Exception):
    """The machine could not be read completely; the message says why."""


class LicenceNotVerified(Exception):
    """A licence field was asked of a licence that is malformed, unsigned, or
    whose signature does not verify with the key."""


class LicenceOutcome(enum.IntEnum):
    """What licence_check() found; the values are the library's constants."""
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
    UNKNOWN_FLAGS = SYSTEMID_LICENCE_UNKNOWN_FLAGS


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


def _unreadable():
    """The exception for a call that could not read the machine: every such
    failure has one of systemid_read's causes, and a read gives it."""
    reading = ctypes.POINTER(_Reading)()
    cause = _lib.systemid_read(ctypes.byref(reading))
    _lib.systemid_free(reading)
    if cause == SYSTEMID_READ_OK:
        return SystemIdUnreadable("The machine could not be read completely.")
    return _read_failure(cause)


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
    physical network adapters)."""
    entries = _lib.systemid_count()
    if entries == 0:
        raise _unreadable()
    return entries


def compose(index):
    """The System Id of entry INDEX, or "SystemIdInvalid" when there is no
    such entry or the machine could not be read completely."""
    index = _integer(index, "index", 64)
    length, text = _snprintf_text(lambda buffer, size: _lib.systemid_compose(index, buffer, size))
    if length < 0:
        raise MemoryError("libsystemid ran short of memory or file descriptors")
    return _text(text)


def find(system_id):
    """The index of the first entry whose System Id is SYSTEM_ID (compared by
    its hexadecimal digits), or None when no entry gives it."""
    entry = _lib.systemid_find(_utf8(system_id, "system_id"))
    if entry == -2:
        raise _unreadable()
    return None if entry < 0 else entry


def read():
    """One reading of this computer (see Reading)."""
    reading = ctypes.POINTER(_Reading)()
    cause = _lib.systemid_read(ctypes.byref(reading))
    try:
        if cause != SYSTEMID_READ_OK:
            raise _read_failure(cause)
        block = reading.contents
        return Reading(_text(block.computer_name),
                       [_text(block.addresses[i]) for i in range(block.count)],
                       [_text(block.ids[i]) for i in range(block.count)])
    finally:
        _lib.systemid_free(reading)


def system_ids():
    """The System Id of every entry of this computer's adapter list, entry 0
    first, from one reading."""
    return read().ids


def _seconds(now):
    if now is None:
        return SYSTEMID_NOW
    if isinstance(now, datetime.datetime):
        if now.tzinfo is None:
            raise ValueError("now must be an aware datetime (with a time zone)")
        now = int(now.timestamp())
    elif isinstance(now, bool) or not isinstance(now, int):
        raise TypeError("now must be None, seconds since 1970 UTC, or a datetime")
    # Before 1970 the seconds are negative, and -1 would be SYSTEMID_NOW.
    if now < 0:
        raise ValueError("now must not be before 1970")
    return _integer(now, "now", 64)


def _licence_utf8(licence):
    """LICENCE as UTF-8, or None when it is longer than any licence (it is
    then malformed, and not even encoded in full)."""
    if isinstance(licence, str) and len(licence) > SYSTEMID_LICENCE_MAX_SIZE:
        return None
    data = _utf8(licence, "licence")
    return None if len(data) > SYSTEMID_LICENCE_MAX_SIZE else data


def licence_check(licence, public_key_pem, product, now=None, any_source=False,
                  allow_name_only=False):
    """Checks LICENCE (its text; an e-mail around it is ignored) with the
    vendor's PUBLIC_KEY_PEM for PRODUCT, at NOW (None: the system clock;
    seconds since 1970 UTC or an aware datetime), against one reading of
    this computer. ANY_SOURCE accepts adapters from any source, and
    ALLOW_NAME_ONLY a match on the computer name alone (see
    SYSTEMID_LICENCE_ANY_SOURCE and SYSTEMID_LICENCE_ALLOW_NAME_ONLY in
    systemid.h). A text over 64 KiB is MALFORMED. Returns a LicenceOutcome:
    running short of memory is ADAPTERS_UNREADABLE, as the library says."""
    flags = ((SYSTEMID_LICENCE_ANY_SOURCE if any_source else 0) |
             (SYSTEMID_LICENCE_ALLOW_NAME_ONLY if allow_name_only else 0))
    licence_utf8 = _licence_utf8(licence)
    if licence_utf8 is None:
        return LicenceOutcome.MALFORMED
    outcome = _lib.systemid_licence_check(licence_utf8,
                                          _utf8(public_key_pem, "public_key_pem"),
                                          _utf8(product, "product"), _seconds(now), flags)
    return LicenceOutcome(outcome)


def licence_field(licence, public_key_pem, name, index=0):
    """The INDEX-th value (0 first) of field NAME of LICENCE once its
    signature verifies with PUBLIC_KEY_PEM, or None when there is no such
    value. Raises LicenceNotVerified when it does not verify (also for a
    text over 64 KiB, which is malformed)."""
    licence_utf8 = _licence_utf8(licence)
    if licence_utf8 is None:
        raise LicenceNotVerified("the licence is malformed: its text is longer than 64 KiB")
    key_utf8 = _utf8(public_key_pem, "public_key_pem")
    name_utf8 = _utf8(name, "name")
    index = _integer(index, "index", 64)
    length, text = _snprintf_text(lambda buffer, size: _lib.systemid_licence_field(
        licence_utf8, key_utf8, name_utf8, index, buffer, size))
    if length == -1:
        return None
    if length == -3:
        raise LicenceNotVerified("the licence is malformed, unsigned, or not signed with this key")
    if length < 0:
        raise MemoryError("libsystemid ran short of memory")
    return _text(text)


def outcome_text(outcome):
    """One English sentence for a licence outcome."""
    return _text(_lib.systemid_licence_outcome_text(_integer(int(outcome), "outcome", 32)))
