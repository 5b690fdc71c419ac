#!/usr/bin/env bash
# Sets everything up, builds and runs every test: once in a plain build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer, since the libraries parse
# outside input; then the fuzz targets of those parsers, a few seconds each.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
for variant in build:OFF build-asan:ON; do
  dir=${variant%%:*}
  sanitize=${variant##*:}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

echo "== fuzz targets in build-fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"
