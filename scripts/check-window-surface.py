#!/usr/bin/env python3
"""Checks that the main window offers no underscore member and no data
member in its public section, and that no test or benchmark reaches an
underscore member through a window object.

The window's own parts keep their helpers private; what controllers, tools and
tests need is a public operation with a plain name. A test that reached
`w._something` would tie itself to the window's insides again, and a public
data member lets anyone write the window's state behind its back. Public
functions, type aliases, using-declarations, nested types and static
constants are fine.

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


ACCESS_LABEL = re.compile(r"\b(public|protected|private)\s*(?:slots\s*)?:(?!:)|\b(signals|Q_SIGNALS|Q_SLOTS)\s*:(?!:)")
QT_MACRO_LINE = re.compile(r"^[ \t]*Q_[A-Z_]+(?:\([^;\n]*\))?[ \t]*$", re.M)
TYPE_START = re.compile(r"^(?:template\s*<.*>\s*)?(class|struct|union|enum)\b")
NOT_DATA_START = re.compile(r"^(?:using|typedef|friend|static_assert)\b")
OPERATOR_NAME = re.compile(r"\boperator\s*(?:\(\s*\)|\[\s*\]|[^\s\w(]+|\w[\w\s:<>*&]*?(?=\s*\())")
STATIC_CONSTANT = re.compile(r"^(?:inline\s+)?static\b.*\b(?:const|constexpr)\b|^(?:inline\s+)?static\s+constexpr\b")


def masked(text: str) -> str:
    """The text with comments, string and character literals blanked out;
    newlines stay, so offsets keep their line numbers."""
    out = []
    i, n = 0, len(text)
    while i < n:
        two = text[i:i + 2]
        if two == "//":
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif two == "/*":
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(c if c == "\n" else " " for c in text[i:end]))
            i = end
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(quote + " " * (j - i - 2) + quote if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def without_template_args(text: str) -> str:
    """`text` with everything inside angle brackets removed (nested too)."""
    out, depth = [], 0
    for c in text:
        if c == "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif not depth:
            out.append(c)
    return "".join(out)


def is_function(statement: str) -> bool:
    """Whether a member declaration declares a function: its parameter list
    comes before any initializer."""
    # An operator's name may hold "=", "<" or "()"; it reads as any name.
    flat = without_template_args(OPERATOR_NAME.sub("operator_", statement))
    paren = flat.find("(")
    if paren < 0:
        return False
    if re.match(r"\(\s*\*", flat[paren:]):  # a pointer to a function is data
        return False
    initializer = min((k for k in (flat.find("="), flat.find("{")) if k >= 0), default=len(flat))
    return paren < initializer


def public_data_members(header: str):
    """(line, declaration) of each data member under `public:` in the
    MainWindow class of `header`."""
    start = header.find("class MainWindow")
    if start < 0:
        return []
    text = masked(header)
    text = QT_MACRO_LINE.sub(lambda m: " " * len(m.group(0)), text)
    open_brace = text.find("{", start)
    line_of = lambda offset: text.count("\n", 0, offset) + 1
    found = []
    section = "private"
    statement_start = None
    parens = 0
    i = open_brace + 1
    while i < len(text):
        c = text[i]
        if statement_start is None:
            if c.isspace():
                i += 1
                continue
            if c == "}":
                break
            label = ACCESS_LABEL.match(text, i)
            if label:
                section = label.group(1) or "signals"
                i = label.end()
                continue
            if c == "#":
                end = text.find("\n", i)
                i = len(text) if end < 0 else end
                continue
            statement_start = i
        statement = text[statement_start:i].strip()
        if c in "()":
            parens += 1 if c == "(" else -1
        elif c == "{":
            depth, j = 1, i + 1
            while j < len(text) and depth:
                depth += {"{": 1, "}": -1}.get(text[j], 0)
                j += 1
            if parens == 0 and is_function(statement) and not TYPE_START.match(statement):
                statement_start = None  # an inline body ends the declaration
                i = j
                continue
            i = j  # a nested type's body, a braced initializer or default argument
            continue
        elif c == ";":
            # A nested type is no data unless a member is declared with it.
            type_only = TYPE_START.match(statement) and not re.search(r"\}\s*[\w*&]", statement)
            if section == "public" and statement and not (
                    NOT_DATA_START.match(statement) or type_only
                    or STATIC_CONSTANT.match(statement) or is_function(statement)):
                found.append((line_of(statement_start), " ".join(statement.split())))
            statement_start = None
            parens = 0
        i += 1
    return found


def main(root: pathlib.Path) -> int:
    faults = []
    header = (root / "app" / "window" / "main_window.h").read_text(encoding="utf-8")
    for _, line in public_lines(header):
        for match in DECL_NAME.finditer(line):
            faults.append(f"app/window/main_window.h: public member {match.group(1)}: {line.strip()}")
    for number, declaration in public_data_members(header):
        faults.append(f"app/window/main_window.h:{number}: public data member: {declaration}")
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
