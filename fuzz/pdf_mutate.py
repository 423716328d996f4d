#!/usr/bin/env python3
"""Mutates the corpus PDFs as an attacker would and runs each mutant through
the vector conversion with its budgets, one process per mutant, reporting
crashes and runs that went past the budgets. Run by hand, not in CI:

    fuzz/pdf_mutate.py --runner build/fuzz/pdf_page_fuzz_replay \\
        --corpus ../shared/corpus/pdf --count 10000 --jobs 3 --out /tmp/pdf_mutants

A run is a crash when the process ends by a signal or with a failure code,
and over the budgets when it takes more than --max-seconds of both wall and
processor time, or more than --max-rss-mb of memory. Crashers and over-budget mutants are kept
in --out; copy the ones worth keeping into fuzz/pdf_cases, which the replay
test runs.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

STREAM = re.compile(rb"stream\r?\n(.*?)\r?\nendstream", re.S)


def flip_bits(data, rng):
    b = bytearray(data)
    for _ in range(rng.randint(1, 16)):
        i = rng.randrange(len(b))
        b[i] ^= 1 << rng.randrange(8)
    return bytes(b)


def truncate(data, rng):
    return data[: rng.randrange(len(data) // 4, len(data))]


def cut_range(data, rng):
    i = rng.randrange(len(data))
    return data[:i] + data[i + rng.randint(1, 2000):]


def duplicate_range(data, rng):
    i = rng.randrange(len(data))
    piece = data[i:i + rng.randint(1, 4000)]
    j = rng.randrange(len(data))
    return data[:j] + piece * rng.randint(1, 50) + data[j:]


def wild_numbers(data, rng):
    """Numbers swapped for huge, tiny, negative or malformed ones."""
    values = [b"1e308", b"-1e308", b"99999999999999999999", b"0.0000000001", b"-0", b"NaN", b"3.4e38", b"--1", b"1..2"]
    numbers = list(re.finditer(rb"(?<![\w.])-?\d+(\.\d+)?(?![\w.])", data))
    if not numbers:
        return flip_bits(data, rng)
    out = bytearray(data)
    for m in sorted(rng.sample(numbers, min(len(numbers), rng.randint(1, 30))), key=lambda m: -m.start()):
        out[m.start():m.end()] = rng.choice(values)
    return bytes(out)


def wrong_length(data, rng):
    lengths = list(re.finditer(rb"/Length (\d+)", data))
    if not lengths:
        return truncate(data, rng)
    m = rng.choice(lengths)
    n = rng.choice([0, 1, int(m.group(1)) // 2, int(m.group(1)) * 3, 2 ** 31 - 1, 10 ** 12])
    return data[:m.start(1)] + str(n).encode() + data[m.end(1):]


def break_keywords(data, rng):
    words = [b"endobj", b"endstream", b"xref", b"trailer", b"startxref", b"obj", b"/Kids", b"/Parent", b"/Count"]
    w = rng.choice(words)
    hits = [m.start() for m in re.finditer(re.escape(w), data)]
    if not hits:
        return cut_range(data, rng)
    i = rng.choice(hits)
    return data[:i] + rng.choice([b"", b"endobj", w[::-1], b"%"]) + data[i + len(w):]


def inflated_streams(data):
    for m in STREAM.finditer(data):
        try:
            yield m, zlib.decompress(m.group(1))
        except zlib.error:
            continue


def replace_stream(data, m, body):
    """`body` deflated in place of the stream of match `m`, its /Length mended."""
    packed = zlib.compress(body, 9)
    head = data[:m.start(1)]
    k = head.rfind(b"/Length")
    if k >= 0:
        end = re.match(rb"/Length\s+\d+(\s+\d+\s+R)?", head[k:])
        if end:
            head = head[:k] + b"/Length " + str(len(packed)).encode() + head[k + end.end():]
    return head + packed + data[m.end(1):]


def flip_in_stream(data, rng):
    """Bytes flipped inside a compressed stream: the inflater meets garbage."""
    streams = list(STREAM.finditer(data))
    if not streams:
        return flip_bits(data, rng)
    m = rng.choice(streams)
    body = bytearray(m.group(1))
    if not body:
        return data
    for _ in range(rng.randint(1, 8)):
        body[rng.randrange(len(body))] ^= rng.randrange(1, 256)
    return data[:m.start(1)] + bytes(body) + data[m.end(1):]


def repeat_content(data, rng):
    """A content stream repeated in full, many times over."""
    found = list(inflated_streams(data))
    if not found:
        return duplicate_range(data, rng)
    m, body = rng.choice(found)
    # at most 32 MB inflated: the runner holds each file whole in memory,
    # and a gigabyte of input would measure the runner, not the conversion
    times = min(rng.choice([10, 100, 1000]), max(1, (32 << 20) // max(1, len(body))))
    return replace_stream(data, m, body * times)


def nest_content(data, rng):
    """A content stream wrapped in deep q … W n clips."""
    found = list(inflated_streams(data))
    if not found:
        return duplicate_range(data, rng)
    m, body = rng.choice(found)
    depth = rng.choice([1000, 10000, 100000])
    wrap = b"q 0 0 5000 5000 re W n\n" if rng.random() < 0.5 else b"q\n"
    return replace_stream(data, m, wrap * depth + body + b"Q\n" * depth)


def mangle_operators(data, rng):
    """Operands and operators of a content stream shuffled."""
    found = list(inflated_streams(data))
    if not found:
        return flip_bits(data, rng)
    m, body = rng.choice(found)
    tokens = body.split()
    if len(tokens) < 4:
        return data
    for _ in range(rng.randint(1, 50)):
        i, j = rng.randrange(len(tokens)), rng.randrange(len(tokens))
        tokens[i], tokens[j] = tokens[j], tokens[i]
    return replace_stream(data, m, b" ".join(tokens))


MUTATORS = [flip_bits, truncate, cut_range, duplicate_range, wild_numbers, wrong_length, break_keywords,
            flip_in_stream, repeat_content, nest_content, mangle_operators]


def mutate(data, rng):
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        data = rng.choice(MUTATORS)(data, rng)
        if not data:
            data = b"%PDF-1.4\n"
    return data


def high_water_kb(pid):
    """The process's peak resident memory so far, 0 when it cannot be read."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def run_one(runner, path, timeout):
    """(wall seconds, processor seconds, peak memory in MB, exit code or
    -signal or None on a timeout, the last of its error output)."""
    start = time.monotonic()
    peak_kb = 0
    with open(path + ".err", "w+b") as err:
        proc = subprocess.Popen([runner, path], stdout=subprocess.DEVNULL, stderr=err)
        while True:
            # the peak as the kernel keeps it for the running program (the
            # resource usage at its end would count the memory of this
            # script, which the child was forked from)
            peak_kb = max(peak_kb, high_water_kb(proc.pid))
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() - start > timeout:
                proc.kill()
                _, _, usage = os.wait4(proc.pid, 0)
                status = None
                break
            time.sleep(0.01)
        wall = time.monotonic() - start
        proc.returncode = 0  # reaped above
        err.seek(0)
        text = err.read()[-2000:]
    os.remove(path + ".err")
    if status is not None:
        status = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
    return wall, usage.ru_utime + usage.ru_stime, peak_kb / 1024.0, status, text


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runner", required=True, help="the replay program of the PDF page entry")
    ap.add_argument("--corpus", required=True, help="folder of the PDFs to mutate")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--seed", type=int, default=105)
    ap.add_argument("--out", default="/tmp/pdf_mutants")
    ap.add_argument("--max-seconds", type=float, default=10.0)
    ap.add_argument("--max-rss-mb", type=float, default=1536.0)
    ap.add_argument("--keep-all", action="store_true", help="keep every mutant, not only the findings")
    args = ap.parse_args()

    seeds = [os.path.join(args.corpus, f) for f in sorted(os.listdir(args.corpus)) if f.lower().endswith(".pdf")]
    if not seeds:
        sys.exit("no PDF in " + args.corpus)
    originals = {s: open(s, "rb").read() for s in seeds}
    os.makedirs(args.out, exist_ok=True)
    work = os.path.join(args.out, "work")
    os.makedirs(work, exist_ok=True)

    def one(n):
        rng = random.Random(args.seed * 1_000_003 + n)
        seed = rng.choice(seeds)
        data = mutate(originals[seed], rng)
        path = os.path.join(work, "m%06d.pdf" % n)
        with open(path, "wb") as f:
            f.write(data)
        wall, cpu, rss, status, err = run_one(args.runner, path, timeout=max(60.0, 6 * args.max_seconds))
        verdict = "ok"
        if status is None:
            verdict = "timeout"
        elif status != 0:
            verdict = "crash"
        elif min(wall, cpu) > args.max_seconds:
            # on a machine shared with other work the wall time alone says
            # more about the others than about the run: both must be over
            verdict = "slow"
        elif rss > args.max_rss_mb:
            verdict = "memory"
        return n, seed, path, len(data), wall, rss, status, verdict, err

    counts = {"ok": 0, "crash": 0, "timeout": 0, "slow": 0, "memory": 0}
    slowest = []
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for n, seed, path, size, wall, rss, status, verdict, err in pool.map(one, range(args.count)):
            counts[verdict] += 1
            slowest.append((wall, rss, os.path.basename(seed), n))
            if verdict != "ok":
                kept = os.path.join(args.out, "%s_%06d.pdf" % (verdict, n))
                os.replace(path, kept)
                print("%-7s %s (from %s, %d bytes, %.1f s, %.0f MB, status %s)" %
                      (verdict, kept, os.path.basename(seed), size, wall, rss, status), flush=True)
                tail = err.decode("utf-8", "replace").strip().splitlines()[-3:]
                for line in tail:
                    print("        " + line, flush=True)
            elif not args.keep_all:
                os.remove(path)
            if (n + 1) % 500 == 0:
                print("... %d mutants, %.0f s" % (n + 1, time.monotonic() - started), flush=True)
    slowest.sort(reverse=True)
    print("mutants %d: ok %d, crashes %d, timeouts %d, over %.0f s %d, over %.0f MB %d; %.0f s in all" %
          (args.count, counts["ok"], counts["crash"], counts["timeout"], args.max_seconds, counts["slow"],
           args.max_rss_mb, counts["memory"], time.monotonic() - started))
    print("slowest:", ", ".join("%.2f s %.0f MB (%s #%d)" % s for s in slowest[:5]))
    print("largest memory:", ", ".join("%.0f MB %.2f s (%s #%d)" % (r, w, s, n)
                                       for w, r, s, n in sorted(slowest, key=lambda t: -t[1])[:5]))
    return 1 if counts["crash"] + counts["timeout"] + counts["slow"] + counts["memory"] else 0


if __name__ == "__main__":
    sys.exit(main())
