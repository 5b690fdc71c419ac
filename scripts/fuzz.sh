#!/usr/bin/env bash
# The longer fuzz run: builds the fuzz targets in the test command's tree (build-test, so
# what it has compiled is not compiled again) and runs every target for the given number
# of seconds (default 300), all at once. What the targets find is kept in
# build-test/long-run/<target>/ for the next long run; an input that breaks a target is
# written to build-test/crashes/<target>/ and the script fails.
#
#   bash scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
bash scripts/setup.sh
targets=(fuzz_message_parse fuzz_reply_parse fuzz_conversions fuzz_url fuzz_return_address fuzz_service_envelope
  fuzz_sign_request fuzz_identification_reply fuzz_self_service_reply fuzz_2cc_payload fuzz_skin)
CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_FUZZ=ON >/dev/null
cmake --build build-test -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target "${targets[@]}"
pids=()
for target in "${targets[@]}"; do
  found=build-test/long-run/$target
  crashes=build-test/crashes/$target
  mkdir -p "$found" "$crashes"
  build-test/tests/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$found" "tests/fuzz/corpus/$target" \
    >"build-test/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "== ${targets[$i]}: nothing found ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-test/${targets[$i]}.log" | grep -o '[0-9]*$') runs)"
  else
    echo "== ${targets[$i]}: FAILED, see build-test/${targets[$i]}.log and build-test/crashes/${targets[$i]}/"
    failed=1
  fi
done
exit $failed
