#!/usr/bin/env bash
# What a fresh clone costs to build and test, as CI builds it: a clone in a
# new folder with a cold compiler cache runs `make build`, `make bench-check`
# and `make test`; then a second clone in another folder builds with the
# cache the first one filled. Prints CPU minutes (user + sys), wall time,
# cache hits and the test time against the targets.
#
#   scripts/build-cost.sh               on every core
#   scripts/build-cost.sh --cores 0,1   pinned to those cores (taskset)
#
# The installs (Debian packages, the npm packages of each clone) run before
# the clock starts. The shared/ folder beside this tree is linked beside the
# clones, so the corpus tests run as in CI.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores=""
if [ "${1:-}" = "--cores" ]; then cores="${2:?--cores needs a list such as 0,1}"; fi
pin=()
if [ -n "$cores" ]; then pin=(taskset -c "$cores"); fi
for tool in ccache git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "[build-cost] $tool is missing (run scripts/install-deps.sh)" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/pelmio-build-cost.XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [ -d "$root/../shared" ]; then ln -s "$(cd "$root/../shared" && pwd)" "$work/shared"; fi
export CCACHE_DIR="$work/ccache"
# The build sets the cache's base folder to each clone; one left in the
# caller's environment would override it and make the second clone miss.
unset CCACHE_BASEDIR CCACHE_NOHASHDIR
git clone -q "$root" "$work/first"
git clone -q "$root" "$work/second"
echo "[build-cost] commit $(git -C "$work/first" rev-parse --short HEAD), cores: ${cores:-all} ($("${pin[@]}" nproc))"
for clone in first second; do
  (cd "$work/$clone" && bash scripts/install-deps.sh >/dev/null)
done

# step NAME DIR TARGET: runs make TARGET in DIR pinned as asked, keeping its
# wall, user and sys seconds in $work/NAME.time and its log in $work/NAME.log.
step() {
  local name=$1 dir=$2 target=$3
  echo "[build-cost] $name: make $target in $(basename "$dir")"
  if ! /usr/bin/time -f "%e %U %S" -o "$work/$name.time" "${pin[@]}" make -C "$dir" "$target" >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log" >&2
    echo "[build-cost] $name failed; log above" >&2
    exit 1
  fi
}
# hits: the compiler cache's hits and lookups since it was last zeroed.
hits() {
  ccache --print-stats | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss += $2 }
    END { printf "%d of %d", hit, hit + miss }'
}

ccache -z >/dev/null
step cold_build "$work/first" build
cold_hits=$(hits)
step cold_bench "$work/first" bench-check
step cold_test "$work/first" test
ccache -z >/dev/null
step warm_build "$work/second" build
warm_hits=$(hits)
tests=$(grep -E "tests passed|tests failed" "$work/cold_test.log" | tail -1)

read -r bw bu bs <"$work/cold_build.time"
read -r hw hu hs <"$work/cold_bench.time"
read -r tw tu ts <"$work/cold_test.time"
read -r ww wu ws <"$work/warm_build.time"
min() { awk -v s="$1" 'BEGIN { printf "%.1f min", s / 60 }'; }
cpu() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f min", (a + b) / 60 }'; }
sum() { awk 'BEGIN { s = 0; for (i = 1; i < ARGC; i++) s += ARGV[i]; printf "%.1f min", s / 60 }' "$@"; }
n=$("${pin[@]}" nproc)
if [ "$n" -le 2 ]; then wall_target="≤ 30 min"; warm_target="≤ 4 min"; test_target="≤ 6 min"
else wall_target="(2-core target ≤ 30 min)"; warm_target="(2-core target ≤ 4 min)"; test_target="≤ 2 min"; fi
echo
echo "| measure ($n cores) | figure | target |"
echo "|---|---|---|"
echo "| cold clone, CI's whole run: build + benchmark check + tests, CPU (user+sys) | $(sum "$bu" "$bs" "$hu" "$hs" "$tu" "$ts") | ≤ 45 min |"
echo "| cold clone: build CPU / benchmark compile CPU / tests CPU | $(cpu "$bu" "$bs") / $(cpu "$hu" "$hs") / $(cpu "$tu" "$ts") | |"
echo "| cold clone make test, wall (build + tests) | $(sum "$bw" "$tw") | $wall_target |"
echo "| cold clone, CI's whole run (build, benchmarks, tests), wall | $(sum "$bw" "$hw" "$tw") | ≤ 90 min |"
echo "| cold build, cache hits | $cold_hits | |"
echo "| second clone elsewhere, warm cache: build wall | $(min "$ww") | $warm_target |"
echo "| second clone, cache hits | $warm_hits | almost all |"
echo "| test run, wall | $(min "$tw") | $test_target |"
echo "| tests | $tests | |"
