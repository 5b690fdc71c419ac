#!/usr/bin/env bash
# Sets everything up, builds and runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, since the libraries parse outside input, and the fuzz
# targets of those parsers, a few seconds each. One clang tree (build-test) serves both:
# the tests and the fuzz targets link the same objects, so the sources are compiled once.
# It builds without optimisation, so a plain tree beside it would check nothing more and
# double the build; the benchmarks build optimised in their own script.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=${VAZ_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_FUZZ=ON >/dev/null
cmake --build build-test -j "$jobs"
echo "== tests and fuzz targets in build-test"
ctest --test-dir build-test --output-on-failure -j "$jobs"
