#!/usr/bin/env python3
"""Checks that the window stays behind its narrow doors: no file of app/
outside app/window/ (app/main.cpp aside, which builds the window) includes the
window's header, and no header outside app/window/ names MainWindow.

Controllers and tools take the small interfaces of app/host/ and app/tools/;
one that reached the whole window would tie every feature to every other
again, and the include graph would close into one knot.

Usage: check-window-includes.py REPOSITORY_ROOT
"""
import pathlib
import re
import sys

WINDOW_HEADER = re.compile(r'#\s*include\s+"app/window/main_window\.h"')
NAMES_WINDOW = re.compile(r"(?<![A-Za-z0-9_])MainWindow(?![A-Za-z0-9_])")


def faults_in(root: pathlib.Path):
    app = root / "app"
    for path in sorted(app.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        if rel.startswith("app/window/") or rel == "app/main.cpp":
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            if WINDOW_HEADER.search(line):
                yield f"{rel}:{number}: includes the window's header"
            elif path.suffix == ".h" and NAMES_WINDOW.search(line):
                yield f"{rel}:{number}: names MainWindow outside the window's folder"


def main(root: pathlib.Path) -> int:
    faults = list(faults_in(root))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1])))
