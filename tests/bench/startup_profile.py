#!/usr/bin/env python3
"""Where a window program's start goes: instructions by part, from callgrind.

Usage: startup_profile.py LABEL=CALLGRIND.OUT [LABEL=CALLGRIND.OUT ...]

Each file is a callgrind profile of one program from its start until it was
ended after its first paint. Prints a Markdown table: for each part, the
instructions spent inside it (inclusive), in millions, one column a program,
and the rest (the widgets, their style, text layout and painting) as what the
parts leave of the whole. Instructions, not seconds: the same for the same
binaries and inputs whatever else the machine is doing.
"""
import re
import subprocess
import sys

# (part, function): the function whose inclusive cost is the part's. None of
# them runs inside another (the totals are checked below).
PARTS = [
    ("loading and linking the program and its libraries", ":dl_main"),
    ("QApplication: the X connection and the platform plugin",
     "QApplication::QApplication(int&, char**, int)"),
    ("the font database (fontconfig's configuration and font list)",
     "QFontDatabasePrivate::ensureFontDatabase()"),
    ("fallback fonts for a family this machine lacks (Tahoma)",
     "QFontconfigDatabase::fallbacksForFamily("),
    ("decoding images (the logo, the icon)", "QImageReader::read(QImage*)"),
    ("reading the adapters and composing the System Id",
     "sysid::ui::MainFrmPresenter::FormShow()"),
]

LINE = re.compile(r"^\s*([\d,]+)\s+\([^)]*\)\s+(\S.*?)(?:\s+\[.*\])?\s*$")


def costs(path):
    out = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
        check=True, capture_output=True, text=True).stdout
    total, found = None, {}
    for line in out.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        value, name = int(m.group(1).replace(",", "")), m.group(2)
        if name == "PROGRAM TOTALS":
            total = value
            continue
        name = name.split(":", 1)[1] if name.startswith("???:") else name
        for _, function in PARTS:
            hit = name.endswith(function) if function.startswith(":") else \
                name.startswith(function)
            if hit and not name.endswith("'2"):  # not a recursive entry
                found[function] = max(found.get(function, 0), value)
    if total is None:
        sys.exit(f"startup_profile: no totals in {path}")
    return total, found


def main(args):
    if not args:
        sys.exit(__doc__.strip().splitlines()[2])
    labels, profiles = [], []
    for arg in args:
        label, _, path = arg.partition("=")
        labels.append(label)
        profiles.append(costs(path))
    mega = lambda v: f"{v / 1e6:.1f}"
    print("| Part | " + " | ".join(labels) + " |")
    print("| --- |" + " --- |" * len(labels))
    for part, function in PARTS:
        print(f"| {part} | " +
              " | ".join(mega(found.get(function, 0)) for _, found in profiles) + " |")
    rest = []
    for total, found in profiles:
        left = total - sum(found.values())
        if left < 0:
            sys.exit("startup_profile: the parts overlap (they add up to more than the whole)")
        rest.append(left)
    print("| the rest: widgets, style, text layout, painting | " +
          " | ".join(mega(v) for v in rest) + " |")
    print("| **whole start, million instructions** | " +
          " | ".join(f"**{mega(total)}**" for total, _ in profiles) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
