#!/usr/bin/env bash
# Runs every benchmark binary of the build (files named *_bench under bench/)
# a few times each (REPETITIONS, 3 unless set; the machine is shared and
# noisy, so the table counts medians), then the timed scripts: first_frame.sh
# on the generated and on the mixed drawing (FIRST_FRAME_ENTITIES, 200000
# unless set; several sizes may be given) and the round trip comparison
# (skipped where its outside library is absent). It ends with one table of
# every figure beside its target from bench/targets.tsv (scripts/bench-table.py),
# writes the figures to BUILD_DIR/bench-results.json and shows the change
# against the results file of the run before.
# Usage: scripts/run-bench.sh [BUILD_DIR] [NAME...]  with NAMEs (programs such
# as snap_bench, or first_frame, roundtrip_vs_ezdxf) only those run.
set -euo pipefail
shopt -s nullglob
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
names=("$@")
reps=${REPETITIONS:-3}
json_dir="$build/bench-json"
script_log="$build/bench-scripts.log"
rm -rf "$json_dir"
mkdir -p "$json_dir"
: >"$script_log"

chosen() {
  [ ${#names[@]} -eq 0 ] && return 0
  local n
  for n in "${names[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

status=0
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  chosen "$name" || continue
  echo "== $name"
  "$exe" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_out="$json_dir/$name.json" --benchmark_out_format=json || status=1
done
if chosen first_frame; then
  for count in ${FIRST_FRAME_ENTITIES:-200000}; do
    for kind in generated mixed; do
      for run in $(seq "$reps"); do
        echo "== first_frame $kind $count, run $run"
        bash "$here/bench/first_frame.sh" "$build" "$count" :67 "$kind" | tee -a "$script_log" || status=1
      done
    done
  done
fi
if chosen roundtrip_vs_ezdxf; then
  echo "== roundtrip_vs_ezdxf"
  bash "$here/bench/roundtrip_vs_ezdxf.sh" "$build" | tee -a "$script_log" || status=1
fi

echo "== all figures"
python3 "$here/scripts/bench-table.py" --targets "$here/bench/targets.tsv" --scripts "$script_log" \
  --previous "$build/bench-results.json" --write "$build/bench-results.json" "$json_dir"/*.json || status=1
exit $status
