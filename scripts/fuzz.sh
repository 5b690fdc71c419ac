#!/usr/bin/env bash
# The longer fuzz run: builds the fuzz tree and runs every target for the given number of
# seconds (default 300), all at once. What the targets find is kept in
# build-fuzz/long-run/<target>/ for the next long run; an input that breaks a target is
# written to build-fuzz/crashes/<target>/ and the script fails.
#
#   bash scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVAZ_FUZZ=ON -DVAZ_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"

targets=(fuzz_message_parse fuzz_reply_parse fuzz_conversions fuzz_url fuzz_service_envelope
  fuzz_sign_request fuzz_identification_reply fuzz_self_service_reply fuzz_2cc_payload fuzz_skin)
pids=()
for target in "${targets[@]}"; do
  found=build-fuzz/long-run/$target
  crashes=build-fuzz/crashes/$target
  mkdir -p "$found" "$crashes"
  build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$found" "tests/fuzz/corpus/$target" \
    >"build-fuzz/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "== ${targets[$i]}: nothing found ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/${targets[$i]}.log" | grep -o '[0-9]*$') runs)"
  else
    echo "== ${targets[$i]}: FAILED, see build-fuzz/${targets[$i]}.log and build-fuzz/crashes/${targets[$i]}/"
    failed=1
  fi
done
exit $failed
