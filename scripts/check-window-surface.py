#!/usr/bin/env python3
"""Checks that the main window offers no underscore member in its public
section, and that no test or benchmark reaches an underscore member through a
window object.

The window's own parts keep their helpers private; what controllers, tools and
tests need is a public operation with a plain name. A test that reached
`w._something` would tie itself to the window's insides again.

Usage: check-window-surface.py REPOSITORY_ROOT
"""
import pathlib
import re
import sys

DECL_NAME = re.compile(r"(?<![A-Za-z0-9_:~])(_[a-z][a-z0-9_]*)\s*(\(|=|;|\{)")
WINDOW_REACH = re.compile(r"\b(?:w|win|window|mw|main_window)(?:\.|->)(_[a-z][a-z0-9_]*)")


def public_lines(header: str):
    """The lines of the MainWindow class body that stand under `public:`."""
    body = header.split("class MainWindow", 1)[1]
    section = None
    depth = 0
    for number, line in enumerate(body.splitlines(), 1):
        stripped = line.strip()
        if depth == 1 and stripped in ("public:", "protected:", "private:", "signals:"):
            section = stripped
        if depth == 1 and section == "public:" and not stripped.startswith("//"):
            yield number, line
        depth += line.count("{") - line.count("}")
        if depth <= 0 and "};" in line:
            return


def main(root: pathlib.Path) -> int:
    faults = []
    header = (root / "app" / "window" / "main_window.h").read_text(encoding="utf-8")
    for _, line in public_lines(header):
        for match in DECL_NAME.finditer(line):
            faults.append(f"app/window/main_window.h: public member {match.group(1)}: {line.strip()}")
    for folder in ("tests", "bench"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                for match in WINDOW_REACH.finditer(line):
                    faults.append(f"{path.relative_to(root)}:{number}: reaches window member {match.group(1)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1])))
