#!/usr/bin/env bash
# The schedule explorer's long run: builds shell_tests in the test command's tree
# (build-test) and walks as many seeds as asked on the phone and the pad (or one of them),
# a batch of seeds to a process. Each failing seed is listed with the line that replays it;
# the script fails when there is one.
#
#   bash scripts/explore.sh [count, default 100] [first seed, default 1] [phone|pad]
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-100}
first=${2:-1}
device=${3:-}
batch=10
CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_FUZZ=ON -DVAZ_TESTS=ON >/dev/null
cmake --build build-test -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target shell_tests
log=build-test/explore.log
: >"$log"
last=$(( first + count - 1 ))
for (( from = first; from <= last; from += batch )); do
  to=$(( from + batch - 1 < last ? from + batch - 1 : last ))
  echo "== seeds $from-$to"
  # A crash ends only its batch; the log says which seed it was walking.
  VAZ_EXPLORE_SEEDS="$from-$to" VAZ_EXPLORE_DEVICE="$device" \
    build-test/tests/shell_tests --gtest_filter='ScheduleExplorer.TheSeedsAskedFor' \
    >>"$log" 2>&1 || echo "   failed (or crashed): see $log"
done
failing=$(grep -o 'FAILING SEED [0-9]* [a-z]*' "$log" | sed 's/FAILING SEED //' | sort -k1,1n -k2,2 | uniq || true)
if [[ -z "$failing" ]] && ! grep -q '^\[  FAILED  \]' "$log"; then
  echo "== $count seeds walked, none failed"
  exit 0
fi
echo "== failing seeds (the trace of each is in $log):"
while read -r seed dev; do
  [[ -n "$seed" ]] || continue
  echo "VAZ_EXPLORE_SEEDS=$seed VAZ_EXPLORE_DEVICE=$dev build-test/tests/shell_tests --gtest_filter='ScheduleExplorer.TheSeedsAskedFor'"
done <<<"$failing"
exit 1
