#!/usr/bin/env bash
# Builds the benchmark programs optimised (build-release) and runs them: the library's work
# beside its OpenSSL floor, then a login's two exchanges over a path with round-trip time
# R (default 20 ms), with connections kept and without.
#
#   bash scripts/benchmark.sh [R in milliseconds]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" \
  --target library_benchmark latency_benchmark
build-release/tests/benchmark/library_benchmark --benchmark_min_time=0.5
build-release/tests/benchmark/latency_benchmark "${1:-20}" 10
