#!/usr/bin/env bash
# The schedule explorer's long run: builds shell_tests in the test command's tree
# (build-test) and walks as many seeds as asked on the phone and the pad (or one of them),
# a batch of seeds to a process. Each failing seed is listed with the line that replays it,
# and so is each seed a process crashed on (a sanitizer's abort, a signal) or did not
# finish; the walk then goes on with the seeds that process left. The script fails when
# there is one of either, or when a process that walked all its seeds still failed (a leak
# found as it ended).
#
#   bash scripts/explore.sh [count, default 100] [first seed, default 1] [phone|pad]
#
# VAZ_EXPLORE_LENGTH, when set, is handed on: how many events each schedule draws. Each run
# writes its own log, named after its seeds and device, so that runs of other seeds can walk
# at the same time.
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-100}
first=${2:-1}
device=${3:-}
case "$device" in
  "" | phone | pad) ;;
  *)
    echo "explore.sh: the device is phone or pad, not '$device'" >&2
    exit 2
    ;;
esac
batch=10
CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE= -DVAZ_WERROR=ON -DVAZ_FUZZ=ON -DVAZ_TESTS=ON >/dev/null
cmake --build build-test -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target shell_tests
last=$(( first + count - 1 ))
log=build-test/explore-$first-$last${device:+-$device}.log
: >"$log"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# "SEED DEVICE" of each seed a process crashed on or did not finish.
crashed=()
# The seeds of each process that walked them all and still failed without a failing test.
endedBadly=()

# Walks seeds FROM-TO on ON (both devices when empty) in one process, its output added to
# the log. Sets `ended` to "SEED DEVICE" of the seed the process was walking when it
# stopped short of its end (FROM and ON when it stopped before its first seed), or to
# nothing when it reached its end.
walk() {
  local from=$1 to=$2 on=$3 status=0
  ended=
  VAZ_EXPLORE_SEEDS="$from-$to" VAZ_EXPLORE_DEVICE="$on" \
    build-test/tests/shell_tests --gtest_filter='ScheduleExplorer.TheSeedsAskedFor' \
    >"$out" 2>&1 || status=$?
  cat "$out" >>"$log"
  # A process that reached its end prints Google Test's last summary, whatever its exit
  # status; a crashed one does not.
  if ! grep -q '^\[==========\] .* ran\.' "$out"; then
    ended=$(grep -E '^seed [0-9]+ (phone|pad)$' "$out" | tail -n 1 | sed 's/^seed //' || true)
    [[ -n "$ended" ]] || ended="$from ${on:-phone}"
    echo "   the process ended (status $status) while walking seed $ended"
  elif (( status != 0 )) && ! grep -q '^\[  FAILED  \]' "$out"; then
    echo "   the process failed (status $status) after its last seed"
    endedBadly+=("$from-$to ${on:-both}")
  fi
}

for (( from = first; from <= last; from += batch )); do
  to=$(( from + batch - 1 < last ? from + batch - 1 : last ))
  echo "== seeds $from-$to"
  next=$from
  while (( next <= to )); do
    walk "$next" "$to" "$device"
    [[ -z "$ended" ]] && break
    crashed+=("$ended")
    read -r seed dev <<<"$ended"
    # What the crash left of its seed: the pad, when both devices are walked and the
    # phone crashed. Then the walk goes on from the next seed.
    if [[ -z "$device" && "$dev" == phone ]]; then
      walk "$seed" "$seed" pad
      [[ -n "$ended" ]] && crashed+=("$ended")
    fi
    next=$(( seed + 1 ))
  done
done

failing=$(grep -o 'FAILING SEED [0-9]* [a-z]*' "$log" | sed 's/FAILING SEED //' | sort -k1,1n -k2,2 | uniq || true)
if [[ -z "$failing" && ${#crashed[@]} -eq 0 && ${#endedBadly[@]} -eq 0 ]] &&
  ! grep -q '^\[  FAILED  \]' "$log"; then
  echo "== $count seeds walked, none failed"
  exit 0
fi
replay() {
  echo "${VAZ_EXPLORE_LENGTH:+VAZ_EXPLORE_LENGTH=$VAZ_EXPLORE_LENGTH }VAZ_EXPLORE_SEEDS=$1 VAZ_EXPLORE_DEVICE=$2 build-test/tests/shell_tests --gtest_filter='ScheduleExplorer.TheSeedsAskedFor'"
}
if [[ -n "$failing" ]]; then
  echo "== failing seeds (the trace of each is in $log):"
  while read -r seed dev; do
    [[ -n "$seed" ]] || continue
    replay "$seed" "$dev"
  done <<<"$failing"
fi
if (( ${#crashed[@]} > 0 )); then
  echo "== seeds a process crashed on or did not finish (its output is in $log):"
  for entry in "${crashed[@]}"; do
    read -r seed dev <<<"$entry"
    replay "$seed" "$dev"
  done
fi
if (( ${#endedBadly[@]} > 0 )); then
  echo "== processes that failed after walking all their seeds (seeds, devices; see $log):"
  printf '%s\n' "${endedBadly[@]}"
fi
if [[ -z "$failing" && ${#crashed[@]} -eq 0 && ${#endedBadly[@]} -eq 0 ]]; then
  echo "== a process failed without naming a seed: see $log"
fi
exit 1
