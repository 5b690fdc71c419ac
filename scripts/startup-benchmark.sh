#!/usr/bin/env bash
# Builds the application optimised (build-startup: a release build that still takes its
# deployment from DAZODOZ_DEPLOYMENT, so that it can be pointed at the simulated service) and
# measures its cold start offscreen, from process start to the first painted screen, beside
# a bare Qt window measured the same way.
#
#   bash scripts/startup-benchmark.sh [RUNS, default 9]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-startup -G Ninja -DCMAKE_BUILD_TYPE=Release -DVAZ_DEVELOPMENT=ON >/dev/null
cmake --build build-startup -j "${VAZ_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}" \
  --target dazodoz-roduvov devserver bare_window startup_benchmark
build-startup/tests/benchmark/startup_benchmark build-startup/app/shell/dazodoz-roduvov \
  build-startup/tests/benchmark/bare_window build-startup/devserver/devserver "${1:-9}"
