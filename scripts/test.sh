#!/usr/bin/env bash
# Sets everything up, builds and runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, since the libraries parse outside input; then the fuzz
# targets of those parsers, a few seconds each. Both trees build without optimisation,
# so a plain tree beside the sanitizer tree would check nothing more and double the
# build; the benchmarks build optimised in their own script.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=${VAZ_JOBS:-$(nproc)}
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests in build-asan"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzz targets in build-fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
