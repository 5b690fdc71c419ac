#!/usr/bin/env bash
# Builds the benchmark program optimised (build-release) and runs it; arguments go to
# Google Benchmark (for example --benchmark_filter=envelope).
#
#   bash scripts/benchmark.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target library_benchmark
build-release/tests/benchmark/library_benchmark --benchmark_min_time=0.5 "$@"
