#!/usr/bin/env bash
# Runs every benchmark binary of the build (files named *_bench under bench/),
# then the round trip comparison with ezdxf (skipped where ezdxf is absent).
set -euo pipefail
build=${1:-build}
status=0
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" || status=1
done
echo "== roundtrip_vs_ezdxf"
"$(dirname "$0")/../bench/roundtrip_vs_ezdxf.sh" "$build" || status=1
exit $status
