#!/usr/bin/env python3
"""The closing summary of scripts/test.sh.

Reads the results folder that test.sh fills, one run after another:
  NN-RUN.xml    ctest's JUnit report of the run (--output-junit)
  NN-RUN.json   ctest --show-only=json-v1 of the same tests (their labels)
  NN-RUN.failed the run could not be made (a build that failed): its reason
  NN-RUN.check  checks of test.sh itself, one a line: "passed NAME" or
                "failed NAME"
and prints a table per run and label (passed, failed, skipped), why each
skipped test or part of a test was skipped, which failed, and last one line
"N passed, N failed, N skipped". A skipped test is never counted as passed;
a test that passed with parts of it skipped counts as passed, and its
skipped parts are listed with their reasons.

Exit status: 0 when nothing failed and something passed, else 1.
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

SKIP_ALL = re.compile(r"^skip all: (.*)$")
SKIP_PART = re.compile(r"^skip (.*) \((.*)\)$")


def labels_of(json_path):
    """Test name -> its labels joined with ", " ("-" for none)."""
    try:
        with open(json_path, encoding="utf-8") as f:
            tests = json.load(f).get("tests", [])
    except (OSError, ValueError):
        return {}
    result = {}
    for test in tests:
        labels = []
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels = prop.get("value", [])
        result[test.get("name")] = ", ".join(labels) if labels else "-"
    return result


def skip_reason(output):
    """Why a skipped test was skipped: its last "skip all:" line, else its
    last line."""
    lines = [line.strip() for line in (output or "").splitlines() if line.strip()]
    for line in reversed(lines):
        m = SKIP_ALL.match(line)
        if m:
            return m.group(1)
    for line in reversed(lines):
        if not re.match(r"^\d+ passed, \d+ failed", line):
            return line
    return "no reason given"


def main(folder):
    rows = {}  # (run, label) -> [passed, failed, skipped]
    order = []
    skipped = {}  # (run, reason) -> [test names]
    failed = []
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        run = stem.split("-", 1)[1] if "-" in stem else stem
        path = os.path.join(folder, name)

        def row(label):
            key = (run, label)
            if key not in rows:
                rows[key] = [0, 0, 0]
                order.append(key)
            return rows[key]

        if ext == ".failed":
            with open(path, encoding="utf-8") as f:
                why = f.read().strip() or "failed"
            row("-")[1] += 1
            failed.append(f"{run}: {why}")
        elif ext == ".check":
            with open(path, encoding="utf-8") as f:
                for line in f:
                    outcome, _, what = line.strip().partition(" ")
                    if outcome == "passed":
                        row("-")[0] += 1
                    elif outcome:
                        row("-")[1] += 1
                        failed.append(f"{run}: {what}")
        elif ext == ".xml":
            labels = labels_of(os.path.join(folder, stem + ".json"))
            try:
                cases = ET.parse(path).getroot().iter("testcase")
            except (OSError, ET.ParseError) as e:
                row("-")[1] += 1
                failed.append(f"{run}: no report from ctest ({e})")
                continue
            for case in cases:
                test = case.get("name")
                status = case.get("status")
                out = case.findtext("system-out") or ""
                counts = row(labels.get(test, "-"))
                if status == "run":
                    counts[0] += 1
                    for line in out.splitlines():
                        m = SKIP_PART.match(line.strip())
                        if m and not SKIP_ALL.match(line.strip()):
                            skipped.setdefault((run, m.group(2)), []).append(
                                f"{test} (part: {m.group(1)})")
                elif status in ("notrun", "disabled"):
                    counts[2] += 1
                    reason = "disabled" if status == "disabled" else skip_reason(out)
                    skipped.setdefault((run, reason), []).append(test)
                else:
                    counts[1] += 1
                    failed.append(f"{run}: {test}")

    width = max([len("run"), *(len(r) for r, _ in order)]) + 2
    lwidth = max([len("label"), *(len(l) for _, l in order)]) + 2
    print(f"{'run':<{width}}{'label':<{lwidth}}{'passed':>8}{'failed':>8}{'skipped':>9}")
    for key in order:
        p, f, s = rows[key]
        print(f"{key[0]:<{width}}{key[1]:<{lwidth}}{p:>8}{f:>8}{s:>9}")
    if skipped:
        print("skipped, and why:")
        for (run, reason), tests in skipped.items():
            shown = ", ".join(tests[:6]) + (f" and {len(tests) - 6} more" if len(tests) > 6 else "")
            print(f"  {run}: {reason}: {shown}")
    if failed:
        print("failed:")
        for what in failed:
            print(f"  {what}")
    total = [sum(c[i] for c in rows.values()) for i in range(3)]
    print(f"{total[0]} passed, {total[1]} failed, {total[2]} skipped")
    return 0 if total[1] == 0 and total[0] > 0 else 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: test-summary.py RESULTS-FOLDER", file=sys.stderr)
        sys.exit(64)
    sys.exit(main(sys.argv[1]))
