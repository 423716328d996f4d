#!/usr/bin/env python3
"""Opens DXF files we wrote with an independent reader (the Debian package
python3-ezdxf): its strict loader, then its audit.

Each written file comes with the source file it was written from. What the
source already carries is not blamed on the writer: the source is audited too
(with the reader's recover loader, since sources may be broken), and a fix in
the written file whose code also occurs in the source's audit is inherited:
reported, not failed. A load error, an audit error, a crash of the audit or a
fix of a new code fails the file. A source that cannot be read or whose audit
crashes gives no baseline: every fix of its written files fails.

Two kinds of fix are not ours either and are reported apart: a fix in an R12
file on an object the file does not contain (the reader builds block records,
layouts and, for a POLYLINE in a block definition, a second SEQEND of its own
when it loads R12; its own R12 files get the same fix), and the findings of
HIDDEN_IN_SOURCE, which the source carries but its audit cannot show.

Exits 0 when every written file passes, 1 when any fails, 77 (skip) when the
reader or the corpus is missing.

A source's findings are the same in every run, and every corpus source is
read by several of these tests: with --baseline-cache DIR they are kept in
DIR, keyed by the source's bytes and name, the reader's version and this
script, so a source is read once however many tests check copies of it.

Usage: independent_reader.py [--baseline-cache DIR] MANIFEST
           one pair "SOURCE<TAB>WRITTEN" a line
       independent_reader.py [--baseline-cache DIR] --write-with TOOL CORPUS_DIR OUT_DIR
           runs TOOL (dxf_save_versions) on every .dxf of CORPUS_DIR, writing
           into OUT_DIR, and checks the pairs it prints
"""
import collections
import hashlib
import json
import logging
import os
import re
import subprocess
import sys
import tempfile
from multiprocessing import Pool

WORKERS = 2
SHOWN_PROBLEMS = 20

# Source file -> fix codes of faults the source carries but the reader's audit
# of the source cannot report, each with its reason.
HIDDEN_IN_SOURCE = {
    # Its dimensions name the style DIMSTYLE1, which the file lacks; they have
    # no geometry block either, and the audit removes them for that before it
    # looks at the style. A copy draws their blocks anew, so there the audit
    # reaches the style.
    "duplicate_handles.dxf": {"INVALID_DIMSTYLE"},
}

OBJECT_IN_MESSAGE = re.compile(r"\(#([0-9A-Fa-f]+)\)")

# The folder of kept source findings (--baseline-cache), or None.
BASELINE_CACHE = None


def code_name(code):
    return getattr(code, "name", str(code))


def source_baseline(path):
    """The names of the codes of the source's own audit findings; None (with
    the reason) when the source gives no baseline. The recover loader reads
    no binary DXF: the strict loader is tried when it fails."""
    import ezdxf
    from ezdxf import recover

    try:
        doc, auditor = recover.readfile(path)
    except Exception as e:  # tried again with the strict loader below
        first = "%s: %s" % (type(e).__name__, e)
        try:
            auditor = ezdxf.readfile(path).audit()
        except Exception:  # an unreadable source has no baseline; said in the report
            return None, "source not read: " + first
    codes = {code_name(f.code) for f in auditor.fixes + auditor.errors}
    return codes | HIDDEN_IN_SOURCE.get(os.path.basename(path), set()), None


def source_key(path):
    """What a source's findings depend on: its bytes and name, the reader's
    version and this script (which holds HIDDEN_IN_SOURCE)."""
    import ezdxf

    digest = hashlib.sha256()
    for part in (open(path, "rb").read(), os.path.basename(path).encode("utf-8"),
                 ezdxf.__version__.encode("utf-8"), open(os.path.abspath(__file__), "rb").read()):
        digest.update(hashlib.sha256(part).digest())
    return digest.hexdigest()


def kept(kind, path, compute):
    """compute(path), kept in BASELINE_CACHE under the source's key: written
    to a temporary file and renamed, so that tests running side by side
    never read half a file."""
    if BASELINE_CACHE is None:
        return compute(path)
    entry = os.path.join(BASELINE_CACHE, "%s.%s.json" % (source_key(path), kind))
    try:
        with open(entry, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):  # not kept yet, or unreadable: computed again below
        pass
    value = compute(path)
    os.makedirs(BASELINE_CACHE, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=BASELINE_CACHE, suffix=".part")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(value, f)
    os.replace(temp, entry)
    return value


def baseline_as_json(path):
    codes, why = source_baseline(path)
    return [None if codes is None else sorted(codes), why]


def kept_baseline(path):
    """source_baseline(path), kept across runs and tests."""
    codes, why = kept("baseline", path, baseline_as_json)
    return (None if codes is None else set(codes)), why


def strict_load_error(path):
    """The strict loader's refusal of a file as "Type: message", or None."""
    import ezdxf

    try:
        ezdxf.readfile(path)
    except Exception as e:  # the refusal is what is asked for
        return "%s: %s" % (type(e).__name__, e)
    return None


def written_handles(path):
    """The handles (5, 105) of the objects of an ASCII DXF file. The value of
    $HANDSEED is no object's: it is the handle the reader gives the first
    object it makes itself."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    handles, variable = set(), None
    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1].strip()
        if code == "9":
            variable = value
        elif code in ("5", "105") and variable != "$HANDSEED":
            handles.add(value.upper())
        elif code == "0":
            variable = None
    return handles


def made_by_reader(fix, handles):
    """Whether a fix concerns an object the reader made itself (not in the file)."""
    m = OBJECT_IN_MESSAGE.search(fix.message)
    return m is not None and m.group(1).upper() not in handles


def check_written(path, baseline, source_refusal):
    """(problems, excused) of one written file: report lines, and the fixes
    that are not ours as "CODE (why)". A refusal of the strict loader that is
    word for word the refusal of the source is the source's fault, carried
    faithfully (the reader cannot take a value the file holds); any other
    refusal is ours. source_refusal() gives the source's refusal; it is asked
    only when the written file is refused."""
    import ezdxf

    problems, excused = [], []
    try:
        doc = ezdxf.readfile(path)
    except Exception as e:  # the reader's refusal is the finding
        refusal = "%s: %s" % (type(e).__name__, e)
        if refusal == source_refusal():
            return problems, ["LOAD_REFUSED (inherited: the source is refused the same way)"]
        return ["load: " + refusal], excused
    try:
        auditor = doc.audit()
    except Exception as e:  # a crash of the audit is a finding too
        return ["audit crashed: %s: %s" % (type(e).__name__, e)], excused
    for err in auditor.errors:
        problems.append("audit error %s: %s" % (code_name(err.code), err.message))
    handles = written_handles(path) if doc.dxfversion == "AC1009" and auditor.fixes else set()
    for fix in auditor.fixes:
        code = code_name(fix.code)
        if baseline is not None and code in baseline:
            excused.append(code + " (inherited)")
        elif doc.dxfversion == "AC1009" and made_by_reader(fix, handles):
            excused.append(code + " (the reader's own object)")
        else:
            problems.append("audit fix %s: %s" % (code, fix.message))
    return problems, excused


def check_group(source, written):
    """Report lines and counts (written, failed, passed with excused fixes
    only, failed runs of the writer) for the files written from one source."""
    baseline, why = kept_baseline(source)
    refusal = []

    def source_refusal():
        if not refusal:
            refusal.append(kept("refusal", source, strict_load_error))
        return refusal[0]

    lines, failed, excused_only = [], 0, 0
    for path in written:
        problems, excused = check_written(path, baseline, source_refusal)
        if problems:
            failed += 1
            lines.append("FAIL %s" % path)
            if why:
                lines.append("  (%s)" % why)
            lines += ["  " + p for p in problems[:SHOWN_PROBLEMS]]
            if len(problems) > SHOWN_PROBLEMS:
                lines.append("  ... %d more" % (len(problems) - SHOWN_PROBLEMS))
        if excused:
            excused_only += 0 if problems else 1
            counts = sorted(collections.Counter(excused).items())
            lines.append("EXCUSED %s: %s" % (path, ", ".join("%s x%d" % c for c in counts)))
    return lines, len(written), failed, excused_only, 0


def check_manifest_group(job):
    return check_group(*job)


def write_and_check(job):
    """Runs the writing tool on one corpus file, then checks what it wrote."""
    tool, source, out_dir = job
    run = subprocess.run([tool, source, out_dir], capture_output=True, text=True, errors="replace")
    written = [line.split("\t", 1)[1] for line in run.stdout.splitlines() if "\t" in line]
    lines, count, failed, excused_only, _ = check_group(source, written)
    run_failed = 0
    if run.returncode == 2:
        lines.insert(0, "SKIP %s: the library cannot read it" % source)
    elif run.returncode != 0:
        run_failed = 1
        lines.insert(0, "FAIL %s: writing failed (exit %d)" % (source, run.returncode))
        lines[1:1] = ["  " + line for line in run.stderr.splitlines() if line.startswith("[")][:SHOWN_PROBLEMS]
    return lines, count, failed, excused_only, run_failed


def read_manifest(path):
    groups = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if "\t" in line:
                source, written = line.split("\t", 1)
                groups.setdefault(source, []).append(written)
    return list(groups.items())


def main(argv):
    global BASELINE_CACHE
    if len(argv) > 2 and argv[1] == "--baseline-cache":
        BASELINE_CACHE = argv[2]
        argv = argv[:1] + argv[3:]
    try:
        import ezdxf  # noqa: F401
    except ImportError:
        print("independent reader missing: install the Debian package python3-ezdxf")
        return 77
    # the reader's own warnings about the sources would drown the findings
    logging.getLogger("ezdxf").setLevel(logging.CRITICAL)

    if len(argv) == 5 and argv[1] == "--write-with":
        tool, corpus, out_dir = argv[2:]
        if not os.path.isdir(corpus):
            print("no corpus at %s" % corpus)
            return 77
        os.makedirs(out_dir, exist_ok=True)
        sources = sorted(os.path.join(corpus, n) for n in os.listdir(corpus) if n.endswith(".dxf"))
        worker, jobs = write_and_check, [(tool, s, out_dir) for s in sources]
    elif len(argv) == 2:
        worker, jobs = check_manifest_group, read_manifest(argv[1])
    else:
        print(__doc__)
        return 2

    totals = [0, 0, 0, 0]
    with Pool(WORKERS) as pool:
        for lines, *counts in pool.imap(worker, jobs):
            for line in lines:
                print(line)
            totals = [a + b for a, b in zip(totals, counts)]
    total, failed, excused_only, runs_failed = totals
    print("%d of %d written files failed, %d passed with excused fixes only; %d runs of the writer failed"
          % (failed, total, excused_only, runs_failed))
    return 1 if failed or runs_failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
