#!/usr/bin/env python3
"""Opens DXF files with an independent reader (the Debian package
python3-ezdxf): its strict loader, then its audit. Prints one line per file
that fails and exits 1 when any does; exits 77 when the reader is missing so
that the test can skip with a clear message.

Usage: independent_reader.py FILE.dxf [FILE.dxf ...]
       independent_reader.py --list LISTFILE   (one path per line)
"""
import sys


def main(argv):
    try:
        import ezdxf
    except ImportError:
        print("independent reader missing: install the Debian package python3-ezdxf")
        return 77

    paths = argv[1:]
    if len(paths) == 2 and paths[0] == "--list":
        with open(paths[1], encoding="utf-8") as f:
            paths = [line.rstrip("\n") for line in f if line.strip()]
    failed = 0
    for path in paths:
        problems = []
        try:
            doc = ezdxf.readfile(path)
        except Exception as e:  # the reader's refusal is the finding
            problems.append("load: %s: %s" % (type(e).__name__, e))
            doc = None
        if doc is not None:
            try:
                auditor = doc.audit()
                for err in auditor.errors:
                    problems.append("audit error %s: %s" % (err.code, err.message))
                for fix in auditor.fixes:
                    problems.append("audit fix %s: %s" % (fix.code, fix.message))
            except Exception as e:
                problems.append("audit: %s: %s" % (type(e).__name__, e))
        if problems:
            failed += 1
            print("FAIL %s" % path)
            for p in problems[:20]:
                print("  " + p)
            if len(problems) > 20:
                print("  ... %d more" % (len(problems) - 20))
    print("%d of %d files failed" % (failed, len(paths)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
