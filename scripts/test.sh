#!/usr/bin/env bash
# Sets everything up, then builds and runs every test in two trees side by side:
# - build-test: clang without optimisation, under AddressSanitizer and
#   UndefinedBehaviorSanitizer, since the libraries parse outside input, with the fuzz
#   targets of those parsers, a few seconds each (the tests and the fuzz targets link the
#   same objects, so the sources are compiled once for both);
# - build-release: the system's default compiler, optimised as a packager builds it
#   (CMake's Release), where the optimiser's own faults and the undefined behaviour it
#   exploits show; the benchmarks build there too (scripts/benchmark.sh). Its warnings
#   are not errors: GCC 12 at -O3 reports the standard library's string copies as
#   overflowing and designated initializers as incomplete where they are not, and the
#   clang tree already holds every warning as an error.
# The two compilers share no objects, so the trees build and test at once, each with the
# machine's cores, and each prints its lines under its own name.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=${VAZ_JOBS:-$(nproc)}
started=$(date +%s)

sanitized() {
  CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE= \
    -DVAZ_WERROR=ON -DVAZ_FUZZ=ON -DVAZ_TESTS=ON >/dev/null
  cmake --build build-test -j "$jobs"
  echo "== tests and fuzz targets in build-test"
  ctest --test-dir build-test --output-on-failure -j "$jobs"
}

optimised() {
  env -u CC -u CXX cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVAZ_WERROR=OFF -DVAZ_TESTS=ON >/dev/null
  cmake --build build-release -j "$jobs"
  echo "== tests in build-release"
  ctest --test-dir build-release --output-on-failure -j "$jobs"
}

# Each tree's lines carry its name; the pipeline fails when the tree's work does.
labelled() {
  local name=$1
  shift
  "$@" 2>&1 | sed -u "s/^/[$name] /"
}

labelled build-test sanitized &
sanitized_pid=$!
labelled build-release optimised &
optimised_pid=$!

# The cases that failed, named last, where a reader of a long log looks first.
failed_cases() {
  local log=$1/Testing/Temporary/LastTest.log
  # A log older than this run is an earlier run's: its tree failed before its tests.
  [ -f "$log" ] && [ "$(stat -c %Y "$log")" -ge "$started" ] || return 0
  grep -hoE '^\[  FAILED  \] [A-Za-z_][^ ,]*' "$log" | sort -u |
    sed "s/^\[  FAILED  \] /== failed in $1: /" || true
}

status=0
wait "$sanitized_pid" || { status=1; echo "== build-test failed"; failed_cases build-test; }
wait "$optimised_pid" || { status=1; echo "== build-release failed"; failed_cases build-release; }
[ "$status" -eq 0 ] && echo "== every test passed in build-test and build-release"
exit "$status"
