#!/usr/bin/env bash
# Time to the first painted frame of a large generated drawing opened from the
# command line, as a new user would open it (fresh HOME, under Xvfb), with the
# longest stall of the window thread and the peak memory at that frame.
# The editor reports these itself when PELMIO_TIMING=1 is set: lines tagged
# "[timing]" on stderr (the first drawing frame, the phases of the open, and
# every stall of the window thread over 50 ms).
# Usage: bench/first_frame.sh [BUILD_DIR] [ENTITIES] [DISPLAY] [KIND]
#   defaults: build, 200000, :67, generated. KIND is the drawing: generated
#   (write_bench --save-drawing) or mixed, the mix of real files
#   (write_bench --save-mixed-drawing). Leaves a screenshot in
#   /tmp/first_frame_KIND_ENTITIES.png when ImageMagick's import is installed.
#   Its figures end in BENCH_RESULT lines for scripts/bench-table.py.
set -euo pipefail
build=${1:-build}
count=${2:-200000}
display=${3:-:67}
kind=${4:-generated}
wait_s=${WAIT_S:-240}
case "$kind" in
  generated) save=--save-drawing ;;
  mixed) save=--save-mixed-drawing ;;
  *)
    echo "first_frame: unknown drawing kind $kind (generated or mixed)" >&2
    exit 2
    ;;
esac

for exe in "$build/bench/write_bench" "$build/app/pelmio"; do
  if [ ! -x "$exe" ]; then
    echo "first_frame: skipped, $exe is not built"
    exit 0
  fi
done
if ! command -v Xvfb >/dev/null; then
  echo "first_frame: skipped, Xvfb is not installed"
  exit 0
fi

tmp=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$build/bench/write_bench" "$save" "$tmp/drawing.dxf" "$count" >/dev/null
echo "drawing: $(du -m "$tmp/drawing.dxf" | cut -f1) MB, $count entities, $kind"

Xvfb "$display" -screen 0 1400x900x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

mkdir -p "$tmp/home"
start=$(date +%s.%N)
# On the X server even when the caller runs everything else offscreen (make bench).
QT_QPA_PLATFORM=xcb HOME="$tmp/home" DISPLAY="$display" PELMIO_TIMING=1 PELMIO_AUTOSAVE=0 \
  "$build/app/pelmio" "$tmp/drawing.dxf" >"$tmp/out.log" 2>"$tmp/err.log" &
app_pid=$!

for _ in $(seq 1 $((wait_s * 10))); do
  grep -q "first drawing frame" "$tmp/err.log" && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
# A few seconds more: the view is fitted and painted again after the first frame.
sleep 3
if command -v import >/dev/null; then
  DISPLAY="$display" import -window root "/tmp/first_frame_${kind}_$count.png" 2>/dev/null || true
fi
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=

frame=$(grep "first drawing frame" "$tmp/err.log" || true)
if [ -z "$frame" ]; then
  echo "first_frame: no drawing frame within ${wait_s} s"
  grep "\[timing\]" "$tmp/err.log" || true
  exit 1
fi
grep "\[timing\]" "$tmp/err.log"
longest=$(grep -o "stall of [0-9]* ms" "$tmp/err.log" | awk '{ if ($3 > m) m = $3 } END { print m + 0 }')
echo "longest stall of the window thread, also after the frame: ${longest} ms"
# The stalls that began after the open began (the window's start-up, in whose
# last turn the open starts, is left out), up to a few seconds after the
# first frame.
opened=$(grep -o "a drawing opens at [0-9.]* s" "$tmp/err.log" | awk '{ print $5 }' | head -1)
if [ -n "$opened" ]; then
  during=$(grep -o "stall of [0-9]* ms ending at [0-9.]* s" "$tmp/err.log" |
    awk -v t="$opened" '{ if ($7 - $3 / 1000 >= t - 0.01 && $3 > m) m = $3 } END { print m + 0 }')
  echo "longest stall of the window thread while the drawing opens: ${during} ms"
fi
result="BENCH_RESULT first_frame:$kind/$count"
echo "$frame" | awk -v r="$result" '{
  for (i = 1; i < NF; ++i) {
    if ($i == "at") print r, "first_frame", $(i + 1), "s"
    if ($i == "memory") print r, "peak_memory", $(i + 1), "MB"
  }
}'
echo "$result longest_stall ${during:-$longest} ms"
