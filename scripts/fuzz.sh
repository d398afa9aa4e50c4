#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build/fuzz and runs each for the given seconds (default 60), a few at a time. A crash, a hang, a
# leak or a sanitizer report leaves its input in fuzz/<target>/regressions/, which the test
# command replays from then on; the script then fails.
#   scripts/fuzz.sh [seconds per target] [target ...]
# FUZZ_JOBS (build jobs, default 4) and FUZZ_PARALLEL (targets at once, default 3) bound the load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build/fuzz"
jobs=${FUZZ_JOBS:-4}
parallel=${FUZZ_PARALLEL:-3}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_FUZZ=ON >/dev/null
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/fuzz/*/; do
    name=$(basename "$dir")
    [ -f "$dir/${name}_fuzz.cpp" ] && targets+=("$name")
  done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/logs" "$build/corpus"

run_one() {
  local name=$1 dir="$root/fuzz/$1"
  local work="$build/corpus/$name"
  mkdir -p "$work" "$dir/regressions"
  local dict=()
  [ -f "$dir/dictionary.txt" ] && dict=(-dict="$dir/dictionary.txt")
  # New inputs go to the working corpus in the build folder; the seeds stay as they are.
  "$build/fuzz/fuzz_$name" "$work" "$dir/corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2560 -max_len=1048576 -print_final_stats=1 -artifact_prefix="$dir/regressions/" \
    >"$build/logs/$name.log" 2>&1
}

pids=()
names=()
status=0
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    sleep 1
  done
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || true
done

printf '%-22s %12s %10s %8s %s\n' target executions exec/s cov result
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | awk '{print $2}' | tail -1 || true)
  rate=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | awk '{print $2}' | tail -1 || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | awk '{print $2}' | tail -1 || true)
  result=clean
  if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: |Test unit written' "$log"; then
    result="FAILED (see $log)"
    status=1
  fi
  printf '%-22s %12s %10s %8s %s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$result"
done
exit "$status"
