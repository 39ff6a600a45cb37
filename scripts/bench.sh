#!/usr/bin/env bash
# Builds the benchmark programs optimised and runs the one named (or all).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRA_TESTS=OFF -DTAVRA_BENCHMARKS=ON -DTAVRA_VERIFIER=OFF >/dev/null
cmake --build build/bench -j "$(nproc)"
for b in build/bench/bin/*Bench; do
  if [ $# -eq 0 ] || [ "$(basename "$b")" = "$1" ]; then
    echo "== $(basename "$b")"
    "$b" --benchmark_min_time=0.2
  fi
done
