#!/usr/bin/env python3
"""The window-include check reports a feature file that includes the window's
header and a feature header that names the window, and nothing in the window's
own folder, in app/main.cpp or in a comment naming Qt's QMainWindow.

Usage: check_window_includes_test.py REPOSITORY_ROOT
"""
import importlib.util
import pathlib
import sys
import tempfile

root = pathlib.Path(sys.argv[1])
spec = importlib.util.spec_from_file_location("check_window_includes", root / "scripts" / "check-window-includes.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

files = {
    "app/window/main_window.cpp": '#include "app/window/main_window.h"\n',
    "app/window/startup.h": "class MainWindow;\n",
    "app/main.cpp": '#include "app/window/main_window.h"\n',
    "app/erase/erase_controller.cpp": '#include "app/host/status_sink.h"\n#include "app/window/main_window.h"\n',
    "app/erase/erase_controller.h": "// takes the status bar, never the MainWindow\n",
    "app/docks/docks.h": "class QMainWindow;\nvoid dock(QMainWindow& frame);\n",
    "app/docks/docks.cpp": "// MainWindow wires this\n",
}
expected = {
    "app/erase/erase_controller.cpp:2: includes the window's header",
    "app/erase/erase_controller.h:1: names MainWindow outside the window's folder",
}
with tempfile.TemporaryDirectory() as tmp:
    base = pathlib.Path(tmp)
    for rel, text in files.items():
        (base / rel).parent.mkdir(parents=True, exist_ok=True)
        (base / rel).write_text(text, encoding="utf-8")
    reported = set(check.faults_in(base))
if reported != expected:
    print(f"reported {sorted(reported)}, expected {sorted(expected)}")
    sys.exit(1)
print(f"{len(expected)} faults reported, nothing else")
