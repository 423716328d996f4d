#!/usr/bin/env bash
# Runs every benchmark binary of the build (files named *_bench under bench/).
set -euo pipefail
build=${1:-build}
status=0
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" || status=1
done
exit $status
