#!/usr/bin/env python3
"""One table of every benchmark figure beside its target.

Reads Google Benchmark's JSON output (one file per benchmark program, named
after it) and the result lines of the timed scripts, takes the median of each
figure's runs, matches it against the targets of bench/targets.tsv and prints
benchmark, measure, target, median, the change since the previous results and
whether the target is met. The figures are written to a results file so that
the next run can be compared with this one.

Usage: bench-table.py --targets bench/targets.tsv [--scripts LINES.txt]
                      [--previous OLD.json] [--write NEW.json] RESULT.json...

A timed script reports a figure as one line:
    BENCH_RESULT SCRIPT:CASE MEASURE VALUE UNIT
e.g. "BENCH_RESULT first_frame:mixed/200000 first_frame 1.50 s"; a figure
reported several times counts by its median.
"""

import argparse
import json
import os
import re
import statistics
import sys

# Each unit as its dimension and its size in the dimension's base unit.
UNITS = {
    "ns": ("time", 1e-9), "us": ("time", 1e-6), "µs": ("time", 1e-6), "ms": ("time", 1e-3), "s": ("time", 1.0),
    "B": ("bytes", 1.0), "KB": ("bytes", 1e3), "MB": ("bytes", 1e6), "GB": ("bytes", 1e9),
    "B/s": ("rate", 1.0), "KB/s": ("rate", 1e3), "MB/s": ("rate", 1e6), "GB/s": ("rate", 1e9),
}
# Counters that Google Benchmark itself keeps in a base unit.
COUNTER_DIMENSIONS = {"bytes_per_second": "rate"}
TIME_MEASURES = ("real_time", "cpu_time")
# Google Benchmark's own fields of a run, which are not figures.
NOT_FIGURES = {"family_index", "per_family_instance_index", "repetitions", "repetition_index", "threads",
               "iterations", "time_unit", "run_name", "run_type", "name", "aggregate_name", "aggregate_unit",
               "label", "error_occurred", "error_message"}
# Parts of a benchmark's name that say how it ran rather than what it measures.
RUN_SUFFIXES = re.compile(r"/(iterations:\d+|repeats:\d+|threads:\d+|real_time|manual_time|process_time)")


class Target:
    """One row of the targets file."""

    def __init__(self, pattern, measure, target, note, why=""):
        self.pattern = pattern
        self.regex = re.compile(pattern)
        self.measure = measure
        self.text = target
        self.note = note
        # Why the target is not met on this machine, with a measurement;
        # printed below the table while the row stays unmet.
        self.why = why
        self.bound = None
        self.unit = ""
        if target != "no target":
            m = re.fullmatch(r"(<=|>=)\s*([0-9.]+)\s*(\S*)", target)
            if not m:
                raise ValueError(f"target {target!r} of {pattern!r}: write '<= N unit', '>= N unit' or 'no target'")
            self.bound = m.group(1)
            self.unit = m.group(3)
            if self.unit and self.unit not in UNITS:
                raise ValueError(f"target {target!r} of {pattern!r}: unknown unit {self.unit!r}")
            self.limit = float(m.group(2))

    def matches(self, key):
        return self.regex.fullmatch(key) is not None

    def limit_in_base(self):
        return self.limit * UNITS[self.unit][1] if self.unit else self.limit


def read_targets(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#") or line.startswith("benchmark\t"):
                continue
            fields = line.split("\t")
            if len(fields) not in (4, 5):
                raise ValueError(f"{path}:{number}: four or five tab-separated fields expected, found {len(fields)}")
            rows.append(Target(*fields))
    return rows


def base_name(name):
    return RUN_SUFFIXES.sub("", name)


def read_benchmark_json(path, figures):
    """Adds the figures of one program's JSON output to `figures`:
    {key: {measure: {"runs": [...], "median": value or None, "dimension": str or None}}}."""
    program = os.path.splitext(os.path.basename(path))[0]
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for run in data.get("benchmarks", []):
        if run.get("error_occurred"):
            continue
        aggregate = run.get("aggregate_name") if run.get("run_type") == "aggregate" else None
        if aggregate not in (None, "median"):
            continue
        key = f"{program}:{base_name(run.get('run_name', run['name']))}"
        time_scale = UNITS[run.get("time_unit", "ns")][1]
        for measure, value in run.items():
            if measure in NOT_FIGURES or not isinstance(value, (int, float)) or isinstance(value, bool):
                continue
            timed = measure in TIME_MEASURES
            dimension = "time" if timed else COUNTER_DIMENSIONS.get(measure)
            figure = figures.setdefault(key, {}).setdefault(
                measure, {"runs": [], "median": None, "dimension": dimension})
            value = value * time_scale if timed else float(value)
            if aggregate == "median":
                figure["median"] = value
            else:
                figure["runs"].append(value)


def read_script_lines(path, figures):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.split()
            if len(fields) != 5 or fields[0] != "BENCH_RESULT":
                continue
            _, key, measure, value, unit = fields
            dimension, scale = UNITS.get(unit, (None, 1.0))
            figure = figures.setdefault(key, {}).setdefault(measure, {"runs": [], "median": None, "dimension": dimension})
            figure["runs"].append(float(value) * scale)


def median_of(figure):
    if figure["median"] is not None:
        return figure["median"]
    return statistics.median(figure["runs"]) if figure["runs"] else None


def shown(value, dimension, unit=""):
    """A figure in the target's unit, else in a unit that suits its size; a
    counter as it is, its unit only named."""
    if value is None:
        return "-"
    if not dimension:
        return f"{value:.4g} {unit}".rstrip()
    if dimension and not unit:
        sizes = [u for u in ("s", "ms", "us", "ns", "GB", "MB", "KB", "B", "GB/s", "MB/s", "KB/s", "B/s")
                 if UNITS[u][0] == dimension]
        unit = next((u for u in sizes if abs(value) >= UNITS[u][1]), sizes[-1])
    return f"{value / UNITS[unit][1]:.4g} {unit}"


def table_rows(targets, figures):
    """Each figure with a target or a "no target" row, then the targets no figure met."""
    rows = []
    used = set()
    for key in sorted(figures):
        with_target = [t for t in targets if t.bound and t.matches(key)]
        chosen = with_target or [t for t in targets if not t.bound and t.matches(key)][:1]
        if not chosen:
            chosen = [Target(re.escape(key), "real_time" if "real_time" in figures[key] else
                             next(iter(figures[key])), "no target", "no row in the targets file")]
        for target in chosen:
            used.add(id(target))
            figure = figures[key].get(target.measure)
            value = median_of(figure) if figure else None
            dimension = figure["dimension"] if figure else None
            if value is None:
                status = "no figure"
            elif not target.bound:
                status = "no target"
            else:
                limit = target.limit_in_base() if dimension else target.limit
                met = value <= limit if target.bound == "<=" else value >= limit
                status = "met" if met else "NOT MET"
            rows.append({"benchmark": key, "measure": target.measure, "target": target.text, "value": value,
                         "dimension": dimension, "shown": shown(value, dimension, target.unit),
                         "status": status, "note": target.note, "why": target.why})
    programs = {key.split(":", 1)[0] for key in figures}
    for target in targets:
        if target.bound and id(target) not in used and target.pattern.split(":", 1)[0] in programs:
            rows.append({"benchmark": target.pattern, "measure": target.measure, "target": target.text,
                         "value": None, "dimension": None, "shown": "-", "status": "not run", "note": target.note})
    return rows


def add_changes(rows, previous):
    before = {(r["benchmark"], r["measure"]): r.get("value") for r in previous.get("rows", [])}
    for row in rows:
        old = before.get((row["benchmark"], row["measure"]))
        row["change"] = (f"{(row['value'] - old) / old * 100:+.1f} %"
                         if old and row["value"] is not None else "")


def print_table(rows, out):
    heads = ["benchmark", "measure", "target", "median", "change", "status"]
    cells = [[r["benchmark"], r["measure"], r["target"], r["shown"], r.get("change", ""), r["status"]] for r in rows]
    widths = [max([len(h)] + [len(c[i]) for c in cells]) for i, h in enumerate(heads)]
    line = lambda values: "  ".join(v.ljust(w) for v, w in zip(values, widths)).rstrip()
    print(line(heads), file=out)
    print(line(["-" * w for w in widths]), file=out)
    for c in cells:
        print(line(c), file=out)
    counts = {s: sum(r["status"] == s for r in rows) for s in ("met", "NOT MET", "no target", "not run", "no figure")}
    print(", ".join(f"{n} {s}" for s, n in counts.items() if n) or "no figures", file=out)
    explained = [r for r in rows if r["status"] == "NOT MET" and r.get("why")]
    if explained:
        print("not met, and why:", file=out)
        for r in explained:
            print(f"  {r['benchmark']} ({r['measure']}): {r['why']}", file=out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--targets", required=True)
    parser.add_argument("--scripts", action="append", default=[], help="a log with BENCH_RESULT lines")
    parser.add_argument("--previous", help="an earlier results file to compare with")
    parser.add_argument("--write", help="where to write this run's results")
    parser.add_argument("results", nargs="*", help="Google Benchmark JSON files, one per program")
    args = parser.parse_args(argv)

    targets = read_targets(args.targets)
    figures = {}
    for path in args.results:
        try:
            read_benchmark_json(path, figures)
        except (OSError, ValueError) as error:
            print(f"[bench] {path} left out: {error}", file=sys.stderr)
    for path in args.scripts:
        if os.path.exists(path):
            read_script_lines(path, figures)
    rows = table_rows(targets, figures)
    if args.previous and os.path.exists(args.previous):
        with open(args.previous, encoding="utf-8") as f:
            add_changes(rows, json.load(f))
        print(f"change against {args.previous}")
    print_table(rows, sys.stdout)
    if args.write:
        with open(args.write, "w", encoding="utf-8") as f:
            json.dump({"rows": rows}, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
