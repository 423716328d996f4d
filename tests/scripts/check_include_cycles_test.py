#!/usr/bin/env python3
"""The include-cycle check with --nested finds a cycle between two groups of
modules/, a cycle between two features inside one group and one through a
group's top files, names nothing in a tree that includes one way only, and
without --nested still sees only the top level.

Usage: check_include_cycles_test.py REPOSITORY_ROOT
"""
import contextlib
import io
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import script_module  # noqa: E402

check = script_module.load(pathlib.Path(sys.argv[1]), "check-include-cycles.py")

ONE_WAY = {
    "modules/geom/pick/pick.h": "",
    "modules/geom/snap/snap.cpp": '#include "modules/geom/pick/pick.h"\n',
    "modules/edit/trim/trim.cpp": '#include "modules/geom/pick/pick.h"\n#include "trim.h"\n',
    "modules/edit/trim/trim.h": "",
    "modules/edit/divide/divide.cpp": '#include "../trim/trim.h"\n',
}
CASES = [
    # (name, files added to ONE_WAY, nested, cycles expected in the output)
    ("one way", {}, True, []),
    ("between groups", {"modules/geom/pick/pick.cpp": '#include "modules/edit/trim/trim.h"\n'}, True,
     ["modules/ folders: edit <-> geom"]),
    ("inside a group", {"modules/edit/trim/trim_plan.cpp": '#include "modules/edit/divide/divide.h"\n',
                        "modules/edit/divide/divide.h": ""}, True,
     ["modules/edit/ folders: divide <-> trim"]),
    ("through a group's top", {"modules/geom/geom.h": '#include "modules/geom/snap/snap.h"\n',
                               "modules/geom/snap/snap.h": '#include "modules/geom/geom.h"\n'}, True,
     ["modules/geom/ folders: (top) <-> snap"]),
    ("inside a group, top level only", {"modules/edit/trim/trim_plan.cpp": '#include "modules/edit/divide/divide.h"\n',
                                        "modules/edit/divide/divide.h": ""}, False, []),
]

failed = []
for name, extra, nested, expected in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        for rel, text in {**ONE_WAY, **extra}.items():
            (base / rel).parent.mkdir(parents=True, exist_ok=True)
            (base / rel).write_text(text, encoding="utf-8")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check.check(base / "modules", nested)
        found = [line.split("include cycle among ", 1)[1] for line in out.getvalue().splitlines()
                 if line.startswith("include cycle among ")]
        if found != expected or status != (1 if expected else 0):
            failed.append(f"{name}: status {status}, found {found}, expected {expected}")
for line in failed:
    print(line)
if failed:
    sys.exit(1)
print(f"{len(CASES)} trees checked as expected")
