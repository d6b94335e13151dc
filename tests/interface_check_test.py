#!/usr/bin/env python3
"""interface_check.py finds each kind of difference: the tree's own files
with one change made to their text (in memory), each of which must be
reported, naming what differs.

    interface_check_test.py SOURCE-ROOT CMAKE
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interface_check  # noqa: E402

ROOT = CMAKE = None
FILES = {
    "header": "libsystemid/systemid.h",
    "python": "bindings/python/systemid/__init__.py",
    "pascal": "bindings/pascal/SystemId.pas",
    "format_page": "docs/licence-format.md",
    "sales.md": "docs/sales.md",
    "manual": "packaging/systemid.3.in",
    "systemid-licence.1.in": "packaging/systemid-licence.1.in",
}

NEW_FUNCTION = ("SYSTEMID_API void systemid_free(systemid_reading *reading);",
                "SYSTEMID_API void systemid_free(systemid_reading *reading);\n"
                "SYSTEMID_API int64_t\nsystemid_added(const char *text,\n    size_t size);")
NEW_OUTCOME = ("#define SYSTEMID_LICENCE_REVOKED 15          /* on the vendor's revocation list (added in 1.5) */",
               "#define SYSTEMID_LICENCE_REVOKED 15          /* on the vendor's revocation list (added in 1.5) */\n"
               "#define SYSTEMID_LICENCE_WITHDRAWN 16")

# (what, file, text there, its replacement, what the report must say).
CASES = [
    ("a Python constant's value", "python", "SYSTEMID_LICENCE_MAX_SIZE = 65536",
     "SYSTEMID_LICENCE_MAX_SIZE = 65535", ["SYSTEMID_LICENCE_MAX_SIZE is 65535, systemid.h says 65536"]),
    ("a Python code's value", "python", "SYSTEMID_READ_NO_OUTPUT = 5", "SYSTEMID_READ_NO_OUTPUT = 6",
     ["SYSTEMID_READ_NO_OUTPUT is 6"]),
    ("a Python constant missing", "python", "SYSTEMID_NOW = -1\n", "",
     ["the Python module: SYSTEMID_NOW is missing"]),
    ("a Python constant not in the header", "python", "SYSTEMID_NOW = -1\n",
     "SYSTEMID_NOW = -1\nSYSTEMID_LATER = -2\n", ["SYSTEMID_LATER is not in systemid.h"]),
    ("a Python prototype's parameter", "python", '"systemid_find": (ctypes.c_int64, [ctypes.c_char_p])',
     '"systemid_find": (ctypes.c_int64, [ctypes.c_wchar_p])', ["the prototype of systemid_find"]),
    ("a Python prototype's result", "python", '"systemid_count": (ctypes.c_int64, [])',
     '"systemid_count": (ctypes.c_int, [])', ["the prototype of systemid_count"]),
    ("a Python prototype missing", "python", '    "systemid_version": (ctypes.c_char_p, []),\n', "",
     ["prototypes: systemid_version is missing"]),
    ("a Python handle passed as a plain pointer", "python",
     '"systemid_licence_close": (None, [ctypes.POINTER(_Licence)])',
     '"systemid_licence_close": (None, [ctypes.c_void_p])', ["the prototype of systemid_licence_close"]),
    ("a Python structure for the handle missing", "python",
     'class _Licence(ctypes.Structure):\n    """systemid_licence:', 'class _Licence(ctypes.Structure):\n    """',
     ["no ctypes structure for systemid_licence"]),
    ("a Python options field", "python", '("release_date", ctypes.c_int64)',
     '("release_date", ctypes.c_int32)', ["_LicenceOptions._fields_"]),
    ("a Python structure field", "python", '("count", ctypes.c_int64)', '("count", ctypes.c_int)',
     ["_Reading._fields_"]),
    ("a Python outcome written as a value", "python", "EXPIRED = SYSTEMID_LICENCE_EXPIRED",
     "EXPIRED = 2", ["LicenceOutcome.EXPIRED: give it the systemid.h constant by name"]),
    ("a Python outcome missing", "python", "    TAMPERED = SYSTEMID_LICENCE_TAMPERED\n", "",
     ["LicenceOutcome lacks SYSTEMID_LICENCE_TAMPERED"]),
    ("a Python outcome given another's code", "python", "EXPIRED = SYSTEMID_LICENCE_EXPIRED",
     "EXPIRED = SYSTEMID_LICENCE_NOT_YET_VALID", ["LicenceOutcome.EXPIRED is given SYSTEMID_LICENCE_NOT_YET_VALID"]),
    ("a Pascal constant's value", "pascal", "SYSTEMID_LICENCE_BAD_KEY = 7;",
     "SYSTEMID_LICENCE_BAD_KEY = 17;", ["the Pascal unit: SYSTEMID_LICENCE_BAD_KEY is 17, systemid.h says 7"]),
    ("a Pascal constant missing", "pascal", "  SYSTEMID_LICENCE_ANY_SOURCE = 1;\n", "",
     ["the Pascal unit: SYSTEMID_LICENCE_ANY_SOURCE is missing"]),
    ("a Pascal constant in a comment only", "pascal", "  SYSTEMID_READ_OK = 0;\n",
     "  { SYSTEMID_READ_OK = 0; }\n", ["the Pascal unit: SYSTEMID_READ_OK is missing"]),
    ("a Pascal function linked under another name", "pascal", "name 'systemid_find';",
     "name 'systemid_finds';", ["systemid_find is declared for the C function systemid_finds",
                                "external functions: systemid_find is missing",
                                "systemid_finds is not in systemid.h"]),
    ("a Pascal function missing", "pascal",
     "function systemid_version: PAnsiChar; cdecl;\n  external SystemIdLibrary name 'systemid_version';\n",
     "", ["external functions: systemid_version is missing"]),
    ("a Pascal parameter's type", "pascal", "function systemid_find(id: PAnsiChar): Int64;",
     "function systemid_find(id: PWideChar): Int64;", ["systemid_find takes (PWideChar)"]),
    ("a Pascal parameter missing", "pascal", "now: Int64;\n  flags: Cardinal): Integer;",
     "now: Int64): Integer;", ["systemid_licence_check takes"]),
    ("a Pascal result", "pascal", "function systemid_count: Int64;", "function systemid_count: Integer;",
     ["systemid_count is a function of Integer"]),
    ("a Pascal record's field missing", "pascal", "    padding: Cardinal;    { never read (see systemid.h) }\n",
     "", ["the record systemid_licence_options has the fields"]),
    ("a Pascal record's fields in another order", "pascal",
     "    count: Int64;             { the entries: 1 + the physical adapters }\n"
     "    computer_name: PAnsiChar; { the computer name the Ids are made of }\n",
     "    computer_name: PAnsiChar;\n    count: Int64;\n", ["the record systemid_reading has the fields"]),
    ("a Pascal outcome missing", "pascal", "    sloTampered = SYSTEMID_LICENCE_TAMPERED,\n", "",
     ["TSystemIdLicenceOutcome lacks SYSTEMID_LICENCE_TAMPERED"]),
    ("a format page row's value", "format_page", "| 9 | `UNTRUSTED_MACHINE` |", "| 19 | `UNTRUSTED_MACHINE` |",
     ["the row 19 UNTRUSTED_MACHINE is not in systemid.h", "the row 9 UNTRUSTED_MACHINE is missing"]),
    ("a code's value in the manual page", "systemid-licence.1.in", "3 NOT_YET_VALID", "4 NOT_YET_VALID",
     ["systemid-licence.1.in: 4 NOT_YET_VALID, systemid.h: SYSTEMID_LICENCE_NOT_YET_VALID is 3"]),
    ("a code's value in the sales page", "sales.md", "11 `TAMPERED`", "12 `TAMPERED`",
     ["sales.md: 12 TAMPERED"]),
    ("a function the manual page misspells", "manual",
     '.BI "int64_t systemid_count(void);"', '.BI "int64_t systemid_counts(void);"',
     ["the manual page's functions: systemid_counts is not in systemid.h"]),
    ("a function the manual page names wrongly", "manual",
     "\\fBsystemid_licence_close\\fR() releases it", "\\fBsystemid_licence_free\\fR() releases it",
     ["the manual page's functions: systemid_licence_free is not in systemid.h"]),
    ("an outcome the manual page leaves out", "manual",
     ".B SYSTEMID_LICENCE_CLOCK_BEHIND\n", "",
     ["the manual page: SYSTEMID_LICENCE_CLOCK_BEHIND is missing"]),
    ("a constant the manual page makes up", "manual", "\\-1: \\fInow\\fR for the system clock.",
     "\\-1: \\fInow\\fR for the system clock (SYSTEMID_CLOCK).",
     ["the manual page: SYSTEMID_CLOCK is not in systemid.h"]),
    # What is added to the header is checked without changing the check.
    ("a function added to the header", "header", *NEW_FUNCTION,
     ["the Python module's prototypes: systemid_added is missing",
      "the Pascal unit's external functions: systemid_added is missing",
      "the manual page's functions: systemid_added is missing"]),
    ("a code added to the header's block", "header", *NEW_OUTCOME,
     ["the Python module: SYSTEMID_LICENCE_WITHDRAWN is missing",
      "the Python module: LicenceOutcome lacks SYSTEMID_LICENCE_WITHDRAWN (systemid.h: 16)",
      "the Pascal unit: SYSTEMID_LICENCE_WITHDRAWN is missing",
      "TSystemIdLicenceOutcome lacks SYSTEMID_LICENCE_WITHDRAWN",
      "the row 16 WITHDRAWN is missing",
      "the manual page: SYSTEMID_LICENCE_WITHDRAWN is missing"]),
    ("a header value changed", "header", "#define SYSTEMID_LICENCE_MAX_SIZE 65536",
     "#define SYSTEMID_LICENCE_MAX_SIZE 131072",
     ["the Python module: SYSTEMID_LICENCE_MAX_SIZE is 65536, systemid.h says 131072",
      "the Pascal unit: SYSTEMID_LICENCE_MAX_SIZE is 65536, systemid.h says 131072"]),
    ("a header parameter's type changed", "header",
     "SYSTEMID_API SYSTEMID_CHECK_RESULT int64_t systemid_find(const char *id);",
     "SYSTEMID_API SYSTEMID_CHECK_RESULT int64_t systemid_find(const char *id, unsigned flags);",
     ["the prototype of systemid_find", "systemid_find takes (PAnsiChar); systemid.h gives (PAnsiChar, Cardinal)"]),
]


def read_tree():
    texts = {}
    for key, path in FILES.items():
        with open(os.path.join(ROOT, path), encoding="utf-8") as file:
            texts[key] = file.read()
    return texts


class InterfaceCheckTest(unittest.TestCase):
    def test_the_tree_agrees(self):
        self.assertEqual(interface_check.check_all(read_tree()), [])

    def test_each_difference_is_named(self):
        for what, key, old, new, reports in CASES:
            with self.subTest(what):
                texts = read_tree()
                # The change must apply: a case whose text is gone tests nothing.
                self.assertEqual(texts[key].count(old), 1, "the text to change: %r" % old)
                texts[key] = texts[key].replace(old, new)
                problems = interface_check.check_all(texts)
                for report in reports:
                    self.assertTrue(any(report in problem for problem in problems),
                                    "%r not among %s" % (report, problems))

    def test_the_build_reads_the_header_as_the_check_does(self):
        # The reader that makes systemid.def, on the header as it is and with
        # a declaration over three lines and a comment naming a function.
        script = os.path.join(ROOT, "cmake", "systemid-interface.cmake")
        for label, (old, new) in (("as it is", ("", "")), ("a function added", NEW_FUNCTION),
                                  ("a comment", ("/* Releases a reading",
                                                 "/* SYSTEMID_API int systemid_not_one(void); Releases a reading"))):
            with self.subTest(label):
                header = read_tree()["header"].replace(old, new)
                parsed = interface_check.parse_header(header)
                with tempfile.TemporaryDirectory() as work:
                    path = os.path.join(work, "systemid.h")
                    with open(path, "w", encoding="utf-8") as file:
                        file.write(header)
                    self.assertEqual(
                        interface_check.check_cmake_reader(parsed, CMAKE, script, path), [])
                self.assertNotIn("systemid_not_one", parsed.functions)
                if new == NEW_FUNCTION[1]:
                    self.assertEqual(parsed.functions["systemid_added"],
                                     ("int64_t", ["const char*", "size_t"]))


if __name__ == "__main__":
    ROOT, CMAKE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
