#!/usr/bin/env python3
"""The window-surface check reports exactly the public data members a
fixture marks "data", on the lines they start, and fails on them.

Usage: check_window_surface_test.py REPOSITORY_ROOT
"""
import contextlib
import io
import pathlib
import sys

import script_module
import tempfile

root = pathlib.Path(sys.argv[1])
check = script_module.load(root, "check-window-surface.py")

fixture = root / "tests" / "data" / "window_surface" / "main_window.h"
text = fixture.read_text(encoding="utf-8")
expected = {n for n, line in enumerate(text.split("\n"), 1) if line.rstrip().endswith("// data")}
reported = {number for number, _ in check.public_data_members(text)}
failed = False
if reported != expected:
    print(f"reported lines {sorted(reported)}, marked lines {sorted(expected)}")
    failed = True

# The whole check fails on such a header and names each member's line.
with tempfile.TemporaryDirectory() as folder:
    tree = pathlib.Path(folder)
    (tree / "app" / "window").mkdir(parents=True)
    (tree / "app" / "window" / "main_window.h").write_text(text, encoding="utf-8")
    (tree / "tests").mkdir()
    (tree / "bench").mkdir()
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        code = check.main(tree)
    named = {int(line.split(":")[1]) for line in out.getvalue().splitlines() if "public data member" in line}
    if code != 1 or named != expected:
        print(f"the check gave {code} and named lines {sorted(named)}")
        failed = True

if failed:
    sys.exit(1)
print(f"{len(expected)} public data members reported, nothing else")
