#!/usr/bin/env bash
# Builds the benchmark programs optimised (build-release) and runs them: the library's work
# beside its OpenSSL floor, then a login's two exchanges over a path with round-trip time
# R (default 20 ms), with connections kept and without, then the client's load test
# optimised: sixteen phones, each a process of its own, logging in at once against the
# devserver program, with the median and the slowest of their logins; last, a pushed
# approval's wall time on the disk from "Bekreft" to the result, with the syncs it waits on.
#
#   bash scripts/benchmark.sh [R in milliseconds]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The same tree the test command builds with the system's compiler, whatever CC says.
env -u CC -u CXX cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" \
  --target library_benchmark latency_benchmark approval_benchmark client_tests devserver
build-release/tests/benchmark/library_benchmark --benchmark_min_time=0.5
build-release/tests/benchmark/latency_benchmark "${1:-20}" 10
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
VAZ_LOAD_FIGURES="$figures" build-release/tests/client_tests \
  --gtest_filter=DevServerLoadTest.ClientsKeepingConnectionsAreEachAnswered >/dev/null
sort -n "$figures" | awk '{ took[NR] = $1 } END {
  if (NR == 0) { print "load: no logins measured"; exit 1 }
  printf "load: %d logins by 16 phones at once: median %d ms, slowest %d ms\n",
    NR, took[int((NR + 1) / 2)], took[NR] }'
build-release/tests/benchmark/approval_benchmark 40 --gtest_brief=1 | grep -v '^\[\|^$'
