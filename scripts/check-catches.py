#!/usr/bin/env python3
"""Checks that no catch in a top folder swallows an error without a word.

Two kinds of catch fail the check, each named by file:line:
- an empty catch: its block holds nothing but whitespace and comments (a
  comment explains, it does not handle);
- a `catch (...)` that neither logs (log_line, log_caught, std::cerr,
  qWarning, ...) nor throws in its block, unless the catch line or the line
  above it carries a comment with the marker word `boundary:` saying which
  boundary it is, e.g.

      } catch (...) {  // boundary: nothing leaves the worker thread
          return Outcome::failed();
      }

  `catch (...)` belongs only where every error has to stop: a thread, the
  event loop, or a function that promises its caller not to throw.

A typed catch that turns the error into a value (a default, an empty result,
a skipped part) says so with a comment at the catch, by convention
`// error value: ...`; the check does not read those.

Usage: check-catches.py TOP_FOLDER...   (from the repository root)
"""
import pathlib
import re
import sys

SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
MARKER = "boundary:"
CATCH = re.compile(r"\bcatch\s*\(")
HANDLES = re.compile(
    r"\bthrow\b|\blog_\w+\s*\(|\bstd::cerr\b|\bq(?:Warning|Critical|Fatal|Info|Debug)\s*\(|\bfprintf\s*\(\s*stderr")


# Where a comment or a literal may start: the scan jumps from one to the next.
OPENING = re.compile(r"""//|/\*|R"|["']""")


def code_only(text: str) -> str:
    """The text with comments and the insides of string and character
    literals blanked, newlines kept, so positions and line numbers hold."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        out[a:b] = ["\n" if ch == "\n" else " " for ch in text[a:b]]

    m = OPENING.search(text)
    i = m.start() if m else n
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c == "R" and text.startswith('"', i + 1) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end + len(delim) + 2
            blank(i + 1, end)
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # a digit separator (1'000)
                continue
            k = i + 1
            while k < n and text[k] != c and text[k] != "\n":
                k += 2 if text[k] == "\\" else 1
            blank(i + 1, min(k, n))
            i = k + 1
        else:
            m = OPENING.search(text, i + 1)
            i = m.start() if m else n
    return "".join(out)


def matching(code: str, start: int, opening: str, closing: str) -> int:
    """Index just past the bracket that closes the one at `start`."""
    depth = 0
    for k in range(start, len(code)):
        if code[k] == opening:
            depth += 1
        elif code[k] == closing:
            depth -= 1
            if depth == 0:
                return k + 1
    return len(code)


def findings(path: pathlib.Path):
    text = path.read_text(encoding="utf-8", errors="replace")
    code = code_only(text)
    lines = text.split("\n")
    for m in CATCH.finditer(code):
        paren = m.end() - 1
        after_paren = matching(code, paren, "(", ")")
        declaration = " ".join(code[paren + 1:after_paren - 1].split())
        brace = code.find("{", after_paren)
        if brace < 0 or code[after_paren:brace].strip():
            continue  # not a handler (a function-try-block keeps its own shape)
        block = code[brace + 1:matching(code, brace, "{", "}") - 1]
        line = code.count("\n", 0, m.start()) + 1
        where = f"{path}:{line}"
        if not block.strip():
            yield f"{where}: empty catch ({declaration}): handle the error, log it or let it go up"
        elif declaration == "..." and not HANDLES.search(block):
            near = lines[line - 1] + "\n" + (lines[line - 2] if line >= 2 else "")
            if MARKER not in near:
                yield (f"{where}: catch (...) neither logs nor rethrows; catch the types that can arrive, "
                       f"or mark the thread/event-loop/noexcept boundary with '// {MARKER} ...'")


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    failed = []
    for top in argv[1:]:
        for path in sorted(pathlib.Path(top).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file():
                failed.extend(findings(path))
    for f in failed:
        print(f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
