#!/usr/bin/env bash
# Builds the benchmark programs optimised (the bench preset) and runs the one
# named (or all). JOBS sets the number of parallel builds (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build build/bench -j "${JOBS:-$(nproc)}"
for b in build/bench/bin/*Bench; do
  if [ $# -eq 0 ] || [ "$(basename "$b")" = "$1" ]; then
    echo "== $(basename "$b")"
    "$b" --benchmark_min_time=0.2
  fi
done
