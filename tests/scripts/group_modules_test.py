#!/usr/bin/env python3
"""group-modules.py, run in a small repository, moves the feature folders of
modules/ and tests/modules/ into their groups, rewrites the paths that name
them and nothing else, reports a folder its table does not know, and changes
nothing when run a second time.

Usage: group_modules_test.py REPOSITORY_ROOT
"""
import pathlib
import subprocess
import sys
import tempfile

script = (pathlib.Path(sys.argv[1]) / "scripts" / "group-modules.py").resolve()

FILES = {
    "modules/dwg/dwg.h": "",
    "modules/dwg/CMakeLists.txt": "pelmio_library(pelmio_mod_dwg ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "modules/double_line/double_line.h": "// Sides follow the offset's (modules/offset_geom): positive is left.\n",
    "modules/double_line_settings/settings.cpp":
        '#include "modules/double_line/double_line.h"\n#include "modules/double_line_settings/settings.h"\n',
    "modules/double_line_settings/settings.h": "",
    "modules/offset_geom/offset.h": "",
    "modules/newcomer/newcomer.h": '#include "modules/dwg/dwg.h"\n',
    "tests/modules/dwg/dwg_test.cpp": '#include "modules/dwg/dwg.h"\n',
    "app/tool.cpp": '#include "modules/dwg/dwg.h"  // see modules/dwg.\n',
    "app/CMakeLists.txt": 'set(package "${PROJECT_SOURCE_DIR}/tools/x/node_modules/dwg")\n'
                          'set(vendor "${PROJECT_SOURCE_DIR}/modules/dwg/vendor")\n',
    "README.md": "The reader is modules/dwg; modules/dwg.h is no path of ours.\n",
}
EXPECTED = {
    "modules/io/dwg/dwg.h": "",
    "modules/io/dwg/CMakeLists.txt": "pelmio_library(pelmio_mod_dwg ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "modules/draw/double_line/double_line.h":
        "// Sides follow the offset's (modules/edit/offset_geom): positive is left.\n",
    "modules/draw/double_line_settings/settings.cpp":
        '#include "modules/draw/double_line/double_line.h"\n'
        '#include "modules/draw/double_line_settings/settings.h"\n',
    "modules/draw/double_line_settings/settings.h": "",
    "modules/edit/offset_geom/offset.h": "",
    "modules/newcomer/newcomer.h": '#include "modules/io/dwg/dwg.h"\n',
    "tests/modules/io/dwg/dwg_test.cpp": '#include "modules/io/dwg/dwg.h"\n',
    "app/tool.cpp": '#include "modules/io/dwg/dwg.h"  // see modules/io/dwg.\n',
    "app/CMakeLists.txt": 'set(package "${PROJECT_SOURCE_DIR}/tools/x/node_modules/dwg")\n'
                          'set(vendor "${PROJECT_SOURCE_DIR}/modules/io/dwg/vendor")\n',
    "README.md": "The reader is modules/io/dwg; modules/dwg.h is no path of ours.\n",
}


def git(base, *args):
    subprocess.run(["git", *args], cwd=base, check=True, capture_output=True)


def tree(base):
    return {str(p.relative_to(base)): p.read_text(encoding="utf-8")
            for p in base.rglob("*") if p.is_file() and ".git" not in p.relative_to(base).parts}


faults = []
with tempfile.TemporaryDirectory() as tmp:
    base = pathlib.Path(tmp)
    for rel, text in FILES.items():
        (base / rel).parent.mkdir(parents=True, exist_ok=True)
        (base / rel).write_text(text, encoding="utf-8")
    git(base, "init", "-q")
    git(base, "add", ".")
    first = subprocess.run([sys.executable, str(script)], cwd=base, capture_output=True, text=True)
    if first.returncode != 3 or "modules/newcomer is in no group" not in first.stderr:
        faults.append(f"first run: status {first.returncode}, stderr {first.stderr!r}")
    after = tree(base)
    for rel in sorted(set(after) | set(EXPECTED)):
        if after.get(rel) != EXPECTED.get(rel):
            faults.append(f"{rel}: {after.get(rel)!r}, expected {EXPECTED.get(rel)!r}")
    staged = subprocess.run(["git", "ls-files"], cwd=base, capture_output=True, text=True).stdout.split()
    if "modules/io/dwg/dwg.h" not in staged or "modules/dwg/dwg.h" in staged:
        faults.append(f"the move is not a git move: {staged}")
    second = subprocess.run([sys.executable, str(script)], cwd=base, capture_output=True, text=True)
    if tree(base) != after or "0 folders moved, 0 files rewritten" not in second.stdout:
        faults.append(f"second run changed the tree: {second.stdout!r}")
for line in faults:
    print(line)
if faults:
    sys.exit(1)
print("grouped once, unchanged the second time")
