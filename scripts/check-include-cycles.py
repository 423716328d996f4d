#!/usr/bin/env python3
"""Checks that the subfolders of a top folder (dxf/, core/, modules/, app/)
include each other one way only.

Every `#include "<top>/<folder>/..."` line of a file in <top>/<other>/ is an
edge from <other> to <folder>; a cycle among folders fails the check and names
the lines that close it. The files at the top of the folder (such as
app/main.cpp) count as one node of their own, named "(top)": a file there
that both includes and is included by a subfolder closes a cycle like any
other.

With --nested the check goes one level further for folders that hold folders
of their own, as modules/ does with its groups (modules/<group>/<feature>/):
first the groups among themselves, then in each group its folders among
themselves, the files at the top of the group being that group's "(top)".

Usage: check-include-cycles.py [--nested] TOP_FOLDER...   (from the repository root)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


TOP = "(top)"


def included_folder(root: pathlib.Path, path: pathlib.Path, name: str, tree: pathlib.Path = None):
    """The subfolder of `root` a quoted include names (from the repository
    root, whose top folder is `tree`, or relative to the file), TOP for a file
    at the top of `root`, None outside `root`. `tree` is `root` itself unless
    `root` is a folder inside the tree (a group)."""
    tree = tree or root
    prefix = tree.name + "/"
    if name.startswith(prefix):
        target = tree / name[len(prefix):]
    else:
        target = (path.parent / name).resolve()
    try:
        parts = target.resolve().relative_to(root.resolve()).parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else TOP


def folder_edges(root: pathlib.Path, tree: pathlib.Path = None):
    """{(from, to): ["file:line", ...]} over the library's sources."""
    edges = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(root).parts
        source = parts[0] if len(parts) > 1 else TOP
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = included_folder(root, path, match.group(1), tree)
            if target and target != source:
                line = text.count("\n", 0, match.start()) + 1
                edges.setdefault((source, target), []).append(f"{path}:{line}")
    return edges


def cycles(edges):
    """Strongly connected groups of more than one folder (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def groups_of(root: pathlib.Path):
    """The subfolders of `root` that hold folders of their own."""
    return [sub for sub in sorted(root.iterdir())
            if sub.is_dir() and any(inner.is_dir() for inner in sub.iterdir())]


def report(root: pathlib.Path, label: str, tree: pathlib.Path = None):
    """The cycles among the subfolders of `root`, printed with the lines that
    close them; returns them."""
    edges = folder_edges(root, tree)
    bad = cycles(edges)
    for group in bad:
        print(f"include cycle among {label} folders: " + " <-> ".join(group))
        for (a, b), files in sorted(edges.items()):
            if a in group and b in group:
                print(f"  {a} -> {b}: " + ", ".join(files[:5]) + (f" and {len(files) - 5} more" if len(files) > 5 else ""))
    if not bad:
        print(f"no include cycle among {len({f for e in edges for f in e})} {label} folders")
    return bad


def check(root: pathlib.Path, nested: bool = False):
    """0 when the subfolders of `root` (and with `nested` the folders inside
    each of them) include each other one way only, 1 with the cycles printed,
    2 when there is no such folder."""
    if not root.is_dir():
        print(f"check-include-cycles: no folder {root}", file=sys.stderr)
        return 2
    bad = report(root, f"{root.name}/")
    if nested:
        for group in groups_of(root):
            bad += report(group, f"{root.name}/{group.name}/", root)
    return 1 if bad else 0


def main():
    args = sys.argv[1:]
    nested = "--nested" in args
    roots = [pathlib.Path(a) for a in args if a != "--nested"] or [pathlib.Path("dxf")]
    return max(check(root, nested) for root in roots)


if __name__ == "__main__":
    sys.exit(main())
