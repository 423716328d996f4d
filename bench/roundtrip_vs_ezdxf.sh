#!/usr/bin/env bash
# Round trip of the generated 200,000-entity R2010 drawing (load, write,
# re-read) by our library (bench/dxf_roundtrip) and by the independent
# python3-ezdxf library (readfile, saveas, readfile), run as a black box on the
# same file, each the fastest of a few runs; prints both times and how many
# times faster ours is.
# Usage: bench/roundtrip_vs_ezdxf.sh [BUILD_DIR]. Skips (exit 0) when ezdxf or
# the two programs are missing.
set -euo pipefail
build=${1:-build}
python=${PYTHON:-/usr/bin/python3}

if ! "$python" -c 'import ezdxf' 2>/dev/null; then
  echo "roundtrip_vs_ezdxf: skipped, the ezdxf library is not installed for $python (Debian: python3-ezdxf)"
  exit 0
fi
for exe in write_bench dxf_roundtrip; do
  if [ ! -x "$build/bench/$exe" ]; then
    echo "roundtrip_vs_ezdxf: skipped, $build/bench/$exe is not built"
    exit 0
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/write_bench" --save-drawing "$tmp/drawing.dxf" 200000
echo "drawing: $(du -m "$tmp/drawing.dxf" | cut -f1) MB, 200,000 entities, R2010"

# Each side runs RUNS times (3 unless set), each time in a fresh process,
# and its fastest run counts: the machine's other work only ever adds time.
runs=${RUNS:-3}
fastest() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# "entities N  load A s  write B s  re-read C s", then the comparison of both documents
ours=
status=0
for _ in $(seq "$runs"); do
  run_status=0
  report=$("$build/bench/dxf_roundtrip" "$tmp/drawing.dxf" "$tmp/ours.dxf") || run_status=$?
  echo "$report" | head -1 | sed 's/^/  ours: /'
  if [ "$run_status" -ne 0 ]; then
    echo "$report" | tail -n +2 | sed 's/^/  /'
    echo "roundtrip_vs_ezdxf: our round trip changed the drawing (exit $run_status)" >&2
    status=$run_status
  fi
  t=$(echo "$report" | awk '/^entities/ { print $4 + $7 + $10 }')
  if [ -z "$t" ]; then
    echo "roundtrip_vs_ezdxf: no timing from dxf_roundtrip (exit $run_status)" >&2
    exit 1
  fi
  ours=$(fastest "$ours" "$t")
done

theirs=
for _ in $(seq "$runs"); do
  t=$("$python" - "$tmp/drawing.dxf" "$tmp/ezdxf.dxf" <<'EOF'
import sys, time
import ezdxf
src, dst = sys.argv[1], sys.argv[2]
t0 = time.perf_counter()
doc = ezdxf.readfile(src)
t1 = time.perf_counter()
doc.saveas(dst)
t2 = time.perf_counter()
ezdxf.readfile(dst)
t3 = time.perf_counter()
print(f"  ezdxf: load {t1 - t0:.3f} s  write {t2 - t1:.3f} s  re-read {t3 - t2:.3f} s", file=sys.stderr)
print(f"{t3 - t0:.3f}")
EOF
)
  theirs=$(fastest "$theirs" "$t")
done

awk -v ours="$ours" -v theirs="$theirs" -v runs="$runs" 'BEGIN {
  printf "round trip, fastest of %d runs: ours %.3f s, ezdxf %.3f s, ours is %.1fx faster\n", runs, ours, theirs, theirs / ours
}'
# For the table of scripts/bench-table.py.
echo "BENCH_RESULT roundtrip_vs_ezdxf:ours real_time $ours s"
echo "BENCH_RESULT roundtrip_vs_ezdxf:ezdxf real_time $theirs s"
awk -v ours="$ours" -v theirs="$theirs" 'BEGIN { printf "BENCH_RESULT roundtrip_vs_ezdxf:ratio times_faster %.1f x\n", theirs / ours }'
exit $status
