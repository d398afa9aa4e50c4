#!/usr/bin/env bash
# Builds everything with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer and runs
# every test. It fails when a test fails, leaks, or skips without leave in scripts/allowed_skips.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build/asan"
jobs=$(nproc)
# Debug information is line tables only: a sanitizer's report and a backtrace still name every
# function and line, and the build takes a fifth less processor time.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_SANITIZE=ON -DTARVEL_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
# Only the toolkit's own one-time allocations are suppressed; a leak in our code fails its test.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
results="$build/ctest-results.xml"
serial="$build/ctest-results-fixed-ports.xml"
# Each suite's process writes GoogleTest's report of its tests here (see cmake/TarvelSuiteTests.cmake).
reports="$build/gtest-results"
rm -rf "$results" "$serial" "$reports"
status=0
# The tests named *FixedPorts* bind the core's fixed ports: they run after the others, one at a
# time (a resource lock set through the tests' discovery does not reach them).
ctest --output-on-failure -j "$jobs" -E FixedPorts --output-junit "$results" || status=$?
ctest --output-on-failure -j 1 --timeout 600 -R FixedPorts --output-junit "$serial" || status=$?
"$root/scripts/check_skips.sh" "$results" "$root/scripts/allowed_skips.txt" || status=1
"$root/scripts/check_skips.sh" "$reports" "$root/scripts/allowed_skips.txt" || status=1
"$root/scripts/check_skips.sh" "$serial" "$root/scripts/allowed_skips.txt" || status=1
exit "$status"
