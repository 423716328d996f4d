#!/usr/bin/env python3
"""The catch-policy check reports exactly the handlers a fixture marks "fault".

Usage: check_catches_test.py REPOSITORY_ROOT
"""
import importlib.util
import pathlib
import sys

root = pathlib.Path(sys.argv[1])
spec = importlib.util.spec_from_file_location("check_catches", root / "scripts" / "check-catches.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

fixture = root / "tests" / "data" / "catch_policy" / "handlers.cpp"
lines = fixture.read_text(encoding="utf-8").split("\n")
expected = {n for n, line in enumerate(lines, 1) if "// fault" in line}
reported = {int(f.split(":")[1]) for f in check.findings(fixture)}
if reported != expected:
    print(f"reported lines {sorted(reported)}, marked lines {sorted(expected)}")
    sys.exit(1)
print(f"{len(expected)} faults reported, nothing else")
