#!/usr/bin/env python3
"""The catch-policy check reports exactly the handlers a fixture marks "fault".

Usage: check_catches_test.py REPOSITORY_ROOT
"""
import pathlib
import sys

import script_module

root = pathlib.Path(sys.argv[1])
check = script_module.load(root, "check-catches.py")

fixture = root / "tests" / "data" / "catch_policy" / "handlers.cpp"
lines = fixture.read_text(encoding="utf-8").split("\n")
expected = {n for n, line in enumerate(lines, 1) if "// fault" in line}
reported = {int(f.split(":")[1]) for f in check.findings(fixture)}
if reported != expected:
    print(f"reported lines {sorted(reported)}, marked lines {sorted(expected)}")
    sys.exit(1)
print(f"{len(expected)} faults reported, nothing else")
