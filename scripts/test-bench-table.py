#!/usr/bin/env python3
"""The table of benchmark figures (scripts/bench-table.py) on the fixed input
of tests/data/bench: two programs' JSON output, a timed script's log, the
targets and an earlier results file.

Usage: test-bench-table.py SOURCE_DIR
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
DATA = os.path.join(SOURCE, "tests", "data", "bench")
SCRIPT = os.path.join(SOURCE, "scripts", "bench-table.py")


def run_table(*extra):
    """The printed table and the rows written to the results file."""
    with tempfile.TemporaryDirectory() as folder:
        written = os.path.join(folder, "results.json")
        done = subprocess.run(
            [sys.executable, SCRIPT, "--targets", os.path.join(DATA, "targets.tsv"),
             "--scripts", os.path.join(DATA, "scripts.log"), "--write", written, *extra,
             os.path.join(DATA, "demo_bench.json"), os.path.join(DATA, "other_bench.json")],
            capture_output=True, text=True, check=True)
        with open(written, encoding="utf-8") as f:
            rows = json.load(f)["rows"]
    return done.stdout, {(r["benchmark"], r["measure"]): r for r in rows}


class BenchTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.printed, cls.rows = run_table("--previous", os.path.join(DATA, "previous.json"))

    def test_each_figure_is_judged_against_its_target(self):
        cases = [
            ("demo_bench:BM_Fast", "real_time", "met", 0.005),
            ("demo_bench:BM_Slow", "real_time", "NOT MET", 0.012),
            # A regular expression row takes the zoomed-out query only.
            ("demo_bench:BM_Query/200000/1", "real_time", "met", 40e-6),
            ("demo_bench:BM_Query/200000/100", "real_time", "no target", 70e-6),
            # A counter is compared in its own unit; Google Benchmark's rate in bytes per second.
            ("demo_bench:BM_Paint", "slowest unit ms", "NOT MET", 9.5),
            ("demo_bench:BM_Rate", "bytes_per_second", "met", 250e6),
            # Runs without aggregates, and a script's repeated figure, count by their median.
            ("demo_bench:BM_Repeated", "real_time", "no target", 0.004),
            ("first_frame:mixed/200000", "first_frame", "NOT MET", 1.3),
            # A benchmark no row names still shows, without a target.
            ("other_bench:BM_Unlisted", "real_time", "no target", 2.0),
        ]
        for benchmark, measure, status, value in cases:
            row = self.rows[(benchmark, measure)]
            self.assertEqual(row["status"], status, benchmark)
            self.assertAlmostEqual(row["value"], value, msg=benchmark)

    def test_a_target_without_a_figure_says_so(self):
        self.assertEqual(self.rows[("demo_bench:BM_Never", "real_time")]["status"], "not run")
        self.assertIn("no row", self.rows[("other_bench:BM_Unlisted", "real_time")]["note"])

    def test_the_change_against_the_previous_results(self):
        self.assertEqual(self.rows[("demo_bench:BM_Fast", "real_time")]["change"], "+25.0 %")
        self.assertEqual(self.rows[("demo_bench:BM_Slow", "real_time")]["change"], "-25.0 %")
        self.assertEqual(self.rows[("demo_bench:BM_Rate", "bytes_per_second")]["change"], "")
        self.assertIn("change against", self.printed)

    def test_one_table_with_every_row_and_a_summary(self):
        lines = self.printed.splitlines()
        header = next(i for i, line in enumerate(lines) if line.startswith("benchmark"))
        self.assertEqual(lines[header].split(), ["benchmark", "measure", "target", "median", "change", "status"])
        self.assertIn("12 ms", self.printed)
        summary = lines.index("3 met, 3 NOT MET, 3 no target, 1 not run")
        self.assertEqual(summary, header + 2 + len(self.rows))

    def test_an_unmet_row_says_why_below_the_table(self):
        lines = self.printed.splitlines()
        why = lines[lines.index("not met, and why:") + 1:]
        # Only the unmet rows that give a reason: the met row's reason and
        # the unmet rows without one stay out.
        self.assertEqual(why, ["  demo_bench:BM_Slow (real_time): 12 ms: the disk is slow"])

    def test_results_written_compare_with_themselves_unchanged(self):
        with tempfile.TemporaryDirectory() as folder:
            previous = os.path.join(folder, "previous.json")
            with open(previous, "w", encoding="utf-8") as f:
                json.dump({"rows": list(self.rows.values())}, f)
            _, again = run_table("--previous", previous)
        self.assertEqual(again[("demo_bench:BM_Slow", "real_time")]["change"], "+0.0 %")


if __name__ == "__main__":
    unittest.main()
