#!/usr/bin/env python3
"""What the Python module, the Pascal unit, the licence format page and the
manual page systemid(3) say about libsystemid's interface, checked against
libsystemid/systemid.h, where it is written once.

From the header it reads every function declared SYSTEMID_API (with its
C types), every integer constant (#define SYSTEMID_NAME value) and the
structures it declares. Consecutive #define lines form one block: a block
is one set of codes (the SYSTEMID_READ_* causes, the SYSTEMID_LICENCE_*
outcomes), so an enumeration in a binding that takes one code of a block
must take all of them. Nothing here names a function or a code: what is
added to the header is checked without changing this file.

    interface_check.py --header systemid.h --python __init__.py
        --pascal SystemId.pas --format-page licence-format.md
        [--manual systemid.3.in] [--mentions README.md PAGE.1.in ...]
        [--cmake CMAKE --interface-script cmake/systemid-interface.cmake]

Exit status 0 when everything agrees; 1 with one line per difference.
"""
import argparse
import ast
import re
import subprocess
import sys

_CONSTANT = re.compile(r"^\s*#\s*define\s+(SYSTEMID_\w+)\s+\(?\s*(-?(?:0[xX][0-9A-Fa-f]+|\d+))[uUlL]*\s*\)?"
                       r"\s*(?:/\*.*\*/\s*|//.*)?$")
_IDENTIFIER = re.compile(r"[A-Za-z_]\w*")


class Header:
    """What systemid.h declares."""

    def __init__(self, functions, constants, blocks, structs, macros=()):
        self.functions = functions  # name -> (return type, [parameter types]), in order
        self.constants = constants  # name -> value, in order
        self.blocks = blocks        # lists of constant names, one per block
        self.structs = structs      # name -> [(field type, field name)]; [] when opaque
        self.macros = set(macros)   # every SYSTEMID_ name of its preprocessor lines

    def block_of(self, name):
        return next(block for block in self.blocks if name in block)


def _without_c_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


_C_TYPE_WORDS = {"char", "short", "int", "long", "unsigned", "signed", "float", "double", "void",
                 "const"}


def _c_declaration(text):
    """'const char *name' -> ('const char*', 'name'); a type alone -> (type, None)."""
    tokens = re.findall(r"\w+|\*", text)
    name = None
    if len(tokens) > 1 and _IDENTIFIER.fullmatch(tokens[-1]) and tokens[-1] not in _C_TYPE_WORDS:
        name = tokens.pop()
    written = ""
    for token in tokens:
        written += token if token == "*" or not written or written.endswith("*") else " " + token
    return written, name


def parse_header(text):
    constants, blocks, block = {}, [], []
    for line in text.splitlines():
        match = _CONSTANT.match(line)
        if match:
            constants[match.group(1)] = int(match.group(2), 0)
            block.append(match.group(1))
            continue
        if block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)

    code = _without_c_comments(text)
    macros = [name for line in re.findall(r"^[ \t]*#[^\n]*", code, flags=re.M)
              for name in re.findall(r"\bSYSTEMID_\w+", line)]
    code = re.sub(r"^[ \t]*#[^\n]*", " ", code, flags=re.M)
    functions = {}
    for match in re.finditer(r"\bSYSTEMID_API\s+([^;{}()]*?)\(([^()]*)\)\s*;", code):
        # The header's own marks (SYSTEMID_CHECK_RESULT) are no part of the type.
        result, name = _c_declaration(re.sub(r"\bSYSTEMID_[A-Z0-9_]+\b", " ", match.group(1)))
        parameters = [p.strip() for p in match.group(2).split(",")]
        if parameters == ["void"] or parameters == [""]:
            parameters = []
        functions[name] = (result, [_c_declaration(p)[0] for p in parameters])
    structs = {}
    for match in re.finditer(r"\btypedef\s+struct\s+\w*\s*\{([^{}]*)\}\s*(\w+)\s*;", code):
        structs[match.group(2)] = [_c_declaration(field) for field in match.group(1).split(";")
                                   if field.strip()]
    # An opaque structure (typedef struct name name;), known by pointer only:
    # a structure without fields.
    for match in re.finditer(r"\btypedef\s+struct\s+\w+\s+(\w+)\s*;", code):
        structs.setdefault(match.group(1), [])
    return Header(functions, constants, blocks, structs, macros)


def _common_prefix(names):
    """What a block's names share up to their own part: SYSTEMID_LICENCE_
    for the outcomes."""
    prefix = names[0]
    for name in names[1:]:
        while not name.startswith(prefix):
            prefix = prefix[:-1]
    return prefix[:prefix.rfind("_") + 1]


def _compare_sets(what, expected, actual, problems):
    for name in expected:
        if name not in actual:
            problems.append("%s: %s is missing (systemid.h declares it)" % (what, name))
    for name in actual:
        if name not in expected:
            problems.append("%s: %s is not in systemid.h" % (what, name))


def _compare_constants(what, header, constants, problems):
    _compare_sets(what, header.constants, constants, problems)
    for name, value in constants.items():
        if name in header.constants and header.constants[name] != value:
            problems.append("%s: %s is %d, systemid.h says %d"
                            % (what, name, value, header.constants[name]))


def _check_enumeration(what, header, members, same_name, problems):
    """MEMBERS: [(member, constant name or None)]. The constants must be one
    whole block of the header, each once, each member named after its own."""
    used = [constant for _, constant in members if constant in header.constants]
    if used:
        block = header.block_of(used[0])
    else:
        # Values written out: the block is the one whose names the members
        # spell.
        block = next((b for b in header.blocks for member, _ in members
                      if any(same_name(member, c[len(_common_prefix(b)):]) for c in b)), None)
        if block is None:
            return
    prefix = _common_prefix(block)
    for member, constant in members:
        if constant is None:
            problems.append("%s.%s: give it the systemid.h constant by name, not a value"
                            % (what, member))
        elif constant not in block:
            problems.append("%s.%s: %s is not one of the block of %s in systemid.h"
                            % (what, member, constant, block[0]))
        elif not same_name(member, constant[len(prefix):]):
            problems.append("%s.%s is given %s" % (what, member, constant))
    for constant in block:
        if used.count(constant) > 1:
            problems.append("%s takes %s more than once" % (what, constant))
        if used and constant not in used:
            problems.append("%s lacks %s (systemid.h: %d)"
                            % (what, constant, header.constants[constant]))


# C types as ctypes names them (const does not matter to ctypes).
_CTYPES = {
    "void": "None", "char": "ctypes.c_char", "int": "ctypes.c_int", "unsigned": "ctypes.c_uint",
    "unsigned int": "ctypes.c_uint", "int32_t": "ctypes.c_int32", "uint32_t": "ctypes.c_uint32",
    "int64_t": "ctypes.c_int64", "uint64_t": "ctypes.c_uint64", "size_t": "ctypes.c_size_t",
    "double": "ctypes.c_double", "char*": "ctypes.c_char_p", "void*": "ctypes.c_void_p",
}


def _ctype(c_type, struct_classes):
    plain = re.sub(r"\bconst\b ?", "", c_type).strip()
    if plain in _CTYPES:
        return _CTYPES[plain]
    if plain in struct_classes:
        return struct_classes[plain]
    if plain.endswith("*"):
        inner = _ctype(plain[:-1], struct_classes)
        return inner and "ctypes.POINTER(%s)" % inner
    return None


def _literal_int(node):
    try:
        value = ast.literal_eval(node)
    except ValueError:
        return None
    return value if isinstance(value, int) and not isinstance(value, bool) else None


def check_python(header, text, what="the Python module"):
    problems = []
    module = ast.parse(text)
    constants, prototypes, struct_classes = {}, None, {}
    for node in module.body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and \
                isinstance(node.targets[0], ast.Name):
            name = node.targets[0].id
            if name.startswith("SYSTEMID_"):
                value = _literal_int(node.value)
                if value is None:
                    problems.append("%s: %s is not an integer written out" % (what, name))
                else:
                    constants[name] = value
            elif isinstance(node.value, ast.Dict) and node.value.keys and all(
                    isinstance(key, ast.Constant) and str(key.value).startswith("systemid_")
                    for key in node.value.keys):
                prototypes = node.value
        elif isinstance(node, ast.ClassDef):
            # A ctypes structure says which C structure it is by its
            # docstring: "systemid_reading: ...".
            doc = ast.get_docstring(node) or ""
            c_name = doc.split(":", 1)[0].strip()
            if c_name in header.structs:
                struct_classes[c_name] = node.name
    _compare_constants(what, header, constants, problems)

    for node in module.body:
        if isinstance(node, ast.ClassDef) and any(
                (isinstance(base, ast.Attribute) and base.attr.endswith("Enum")) or
                (isinstance(base, ast.Name) and base.id.endswith("Enum")) for base in node.bases):
            members = []
            for item in node.body:
                if isinstance(item, ast.Assign) and isinstance(item.targets[0], ast.Name):
                    value = item.value
                    members.append((item.targets[0].id,
                                    value.id if isinstance(value, ast.Name) else None))
            _check_enumeration("%s: %s" % (what, node.name), header, members,
                               lambda member, own: member == own, problems)

    for c_name, python_name in struct_classes.items():
        fields = None
        for node in module.body:
            if isinstance(node, ast.ClassDef) and node.name == python_name:
                for item in node.body:
                    if isinstance(item, ast.Assign) and isinstance(item.targets[0], ast.Name) and \
                            item.targets[0].id == "_fields_":
                        fields = item.value
        expected = [(name, _ctype(c_type, struct_classes)) for c_type, name in header.structs[c_name]]
        actual = [(ast.literal_eval(field.elts[0]), ast.unparse(field.elts[1]))
                  for field in getattr(fields, "elts", [])]
        if expected != actual:
            problems.append("%s: %s._fields_ is %s; systemid.h's %s gives %s"
                            % (what, python_name, actual, c_name, expected))
    for c_name in header.structs:
        if c_name not in struct_classes:
            problems.append('%s: no ctypes structure for %s (its docstring starts "%s:")'
                            % (what, c_name, c_name))

    if prototypes is None:
        problems.append("%s: no table of prototypes (a dict of the systemid_ names)" % what)
        return problems
    table = {key.value: value for key, value in zip(prototypes.keys, prototypes.values)}
    _compare_sets("%s's prototypes" % what, header.functions, table, problems)
    for name, node in table.items():
        if name not in header.functions:
            continue
        result, parameters = header.functions[name]
        expected = "(%s, [%s])" % (_ctype(result, struct_classes),
                                   ", ".join(str(_ctype(p, struct_classes)) for p in parameters))
        actual = ast.unparse(node)
        if re.sub(r"\s", "", actual) != re.sub(r"\s", "", expected):
            problems.append("%s: the prototype of %s is %s; systemid.h gives %s"
                            % (what, name, actual, expected))
    return problems


def _without_pascal_comments(text):
    text = re.sub(r"\{.*?\}", " ", text, flags=re.S)
    text = re.sub(r"\(\*.*?\*\)", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


_PASCAL_TYPES = {"int": "Integer", "unsigned": "Cardinal", "unsigned int": "Cardinal",
                 "int32_t": "Int32", "uint32_t": "UInt32", "int64_t": "Int64",
                 "uint64_t": "UInt64", "size_t": "size_t", "double": "Double",
                 "char*": "PAnsiChar", "void*": "Pointer"}


def _pascal_type(c_type):
    plain = re.sub(r"\bconst\b ?", "", c_type).strip()
    if plain in _PASCAL_TYPES:
        return _PASCAL_TYPES[plain]
    # A structure T by pointer is PT, by pointer to pointer PPT.
    base = plain.rstrip("*")
    return "P" * (len(plain) - len(base)) + base


def check_pascal(header, text, what="the Pascal unit"):
    problems = []
    code = _without_pascal_comments(text)
    constants = {}
    for match in re.finditer(r"\b(SYSTEMID_\w+)\s*=\s*(-?\d+|\$[0-9A-Fa-f]+)\s*;", code):
        value = match.group(2)
        constants[match.group(1)] = int(value[1:], 16) if value.startswith("$") else int(value)
    _compare_constants(what, header, constants, problems)

    # Enumerations whose values are the header's constants.
    for match in re.finditer(r"\b(\w+)\s*=\s*\(([^()]*)\)\s*;", code):
        items = [item.strip() for item in match.group(2).split(",")]
        members = []
        for item in items:
            name, _, value = (part.strip() for part in item.partition("="))
            members.append((name, value if value.startswith("SYSTEMID_") else None))
        _check_enumeration("%s: %s" % (what, match.group(1)), header, members,
                           lambda member, own: member.lower().endswith(
                               own.replace("_", "").lower()), problems)

    # The records of the header's structures: the same fields in the same
    # order (a field left out can leave every offset alike on one platform
    # and move the next on another).
    for match in re.finditer(r"\b(\w+)\s*=\s*(?:packed\s+)?record\b(.*?)\bend\s*;", code,
                             flags=re.S | re.I):
        c_name = match.group(1)
        if c_name not in header.structs:
            continue
        fields = []
        for declaration in match.group(2).split(";"):
            if ":" in declaration:
                fields += [name.strip() for name in declaration.split(":")[0].split(",")]
        expected = [name for _, name in header.structs[c_name]]
        if fields != expected:
            problems.append("%s: the record %s has the fields %s; systemid.h's struct gives %s"
                            % (what, c_name, fields, expected))

    externals = {}
    for match in re.finditer(
            r"\b(function|procedure)\s+(\w+)\s*(?:\(([^()]*)\))?\s*(?::\s*(\w+))?\s*;\s*cdecl\s*;"
            r"\s*external\s+\w+\s+name\s+'(\w+)'\s*;", code, flags=re.I):
        kind, declared, parameters, result, linked = match.groups()
        if declared != linked:
            problems.append("%s: %s is declared for the C function %s" % (what, declared, linked))
        types = []
        for group in (parameters or "").split(";"):
            if group.strip():
                names, _, pascal_type = group.partition(":")
                pascal_type = re.sub(r"^\s*const\s+", "", pascal_type).strip()
                types += [pascal_type] * len(names.split(","))
        externals[linked] = (kind.lower(), result, types)
    _compare_sets("%s's external functions" % what, header.functions, externals, problems)
    for name, (kind, result, types) in externals.items():
        if name not in header.functions:
            continue
        c_result, c_parameters = header.functions[name]
        if c_result == "void":
            expected = ("procedure", None)
        else:
            expected = ("function", _pascal_type(c_result))
        if (kind, result) != expected:
            problems.append("%s: %s is a %s%s; systemid.h gives a %s%s" % (
                what, name, kind, result and " of " + result or "", expected[0],
                expected[1] and " of " + expected[1] or ""))
        expected_types = [_pascal_type(p) for p in c_parameters]
        if [t.lower() for t in types] != [t.lower() for t in expected_types]:
            problems.append("%s: %s takes (%s); systemid.h gives (%s)"
                            % (what, name, ", ".join(types), ", ".join(expected_types)))
    return problems


def check_format_page(header, text, what="the licence format page"):
    """The page's table of outcomes ("| 0 | `VALID` | ...") against the
    header's block of codes it names."""
    rows = [(int(value), name) for value, name in
            re.findall(r"^\|\s*(\d+)\s*\|\s*`(\w+)`\s*\|", text, flags=re.M)]
    if not rows:
        return ["%s: no table of codes (| value | `NAME` | ...)" % what]
    block = next((b for b in header.blocks
                  if any(c[len(_common_prefix(b)):] == rows[0][1] for c in b)), None)
    if block is None:
        return ["%s: %s names no code of systemid.h" % (what, rows[0][1])]
    prefix = _common_prefix(block)
    expected = [(header.constants[c], c[len(prefix):]) for c in block]
    problems = []
    for row in rows:
        if row not in expected:
            problems.append("%s: the row %d %s is not in systemid.h (%s...)"
                            % (what, row[0], row[1], prefix))
    for row in expected:
        if row not in rows:
            problems.append("%s: the row %d %s is missing (systemid.h: %s%s)"
                            % (what, row[0], row[1], prefix, row[1]))
    return problems


def check_code_mentions(header, text, what):
    """Codes named in running text with their value ("3 NOT_YET_VALID",
    "11 `TAMPERED`"): each value must be the header's. (Such a list may
    leave codes out: the licence tool, say, never passes a flag the library
    does not know, so it never exits with UNKNOWN_FLAGS.)"""
    own = {}
    for block in header.blocks:
        prefix = _common_prefix(block)
        for constant in block:
            own.setdefault(constant[len(prefix):], []).append(constant)
    problems = []
    for value, name in re.findall(r"\b(\d+) `?([A-Z][A-Z_]+)\b`?", text):
        constants = own.get(name, [])
        if constants and all(header.constants[c] != int(value) for c in constants):
            problems.append("%s: %s %s, systemid.h: %s is %d"
                            % (what, value, name, constants[0], header.constants[constants[0]]))
    return problems


def check_manual_page(header, text, what="the manual page"):
    """The C interface's manual page (roff) must name exactly the header's
    functions (a name followed at once by "(", font changes aside), every
    constant of the header, and no SYSTEMID_ name the header's preprocessor
    lines do not have."""
    problems = []
    text = re.sub(r"\\f(?:[BRIP]|\(\w\w|\[\w*\])", "", text)  # the font changes out
    named = set(re.findall(r"\b(systemid_\w+)\(", text))
    _compare_sets("%s's functions" % what, header.functions, named, problems)
    words = set(re.findall(r"\bSYSTEMID_\w+\b", text))
    for name in header.constants:
        if name not in words:
            problems.append("%s: %s is missing (systemid.h defines it)" % (what, name))
    for name in sorted(words - header.macros):
        problems.append("%s: %s is not in systemid.h" % (what, name))
    return problems


def check_cmake_reader(header, cmake, script, header_path):
    """The build's reader of the header (it makes systemid.def) must find the
    very functions this one does, in the same order."""
    run = subprocess.run([cmake, "-DHEADER=" + header_path, "-P", script],
                         capture_output=True, text=True)
    found = run.stdout.split()
    if run.returncode != 0 or found != list(header.functions):
        return ["%s finds the functions %s; systemid.h declares %s%s"
                % (script, found, list(header.functions),
                   (" (" + run.stderr.strip() + ")") if run.returncode else "")]
    return []


def check_all(texts):
    """TEXTS: header, python, pascal, format_page. The differences, one a
    line."""
    header = parse_header(texts["header"])
    problems = []
    if not header.functions or not header.constants:
        problems.append("systemid.h: no SYSTEMID_API function or no constant was found")
    problems += check_python(header, texts["python"])
    problems += check_pascal(header, texts["pascal"])
    problems += check_format_page(header, texts["format_page"])
    if "manual" in texts:
        problems += check_manual_page(header, texts["manual"])
    for key, text in texts.items():
        if key not in ("header", "python", "pascal"):
            problems += check_code_mentions(header, text, key)
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("--header", "--python", "--pascal", "--format-page"):
        parser.add_argument(option, required=True)
    parser.add_argument("--manual", help="the C interface's manual page (systemid.3.in)")
    parser.add_argument("--mentions", nargs="*", default=[],
                        help="pages that name codes with their values (README, manual pages)")
    parser.add_argument("--cmake")
    parser.add_argument("--interface-script")
    args = parser.parse_args(argv)
    texts = {}
    for key in ("header", "python", "pascal", "format_page", "manual"):
        if getattr(args, key) is None:
            continue
        with open(getattr(args, key), encoding="utf-8") as file:
            texts[key] = file.read()
    for path in args.mentions:
        with open(path, encoding="utf-8") as file:
            texts[path] = file.read()
    problems = check_all(texts)
    header = parse_header(texts["header"])
    if args.cmake and args.interface_script:
        problems += check_cmake_reader(header, args.cmake, args.interface_script, args.header)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("systemid.h: %d functions, %d constants in %d blocks; the Python module, the Pascal "
          "unit, the format page and the manual page agree with it" % (len(header.functions),
                                                      len(header.constants), len(header.blocks)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
