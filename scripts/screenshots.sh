#!/usr/bin/env bash
# Takes the README's screenshots from the real application: the first-run test drives the window
# through the user's path on the stand-ins (on a virtual X display of its own, with a system tray)
# in English and Russian, and grabs each screen into docs/screenshots/ (480 px wide).
# TARVEL_BUILD_DIR picks the build folder (default: the test build of scripts/test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="${TARVEL_BUILD_DIR:-$root/build/asan}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEL_SANITIZE=ON -DTARVEL_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 >/dev/null
fi
cmake --build "$build" --target tarvel_host_tests tarvel_tools

out="$root/docs/screenshots"
mkdir -p "$out"
rm -f "$out"/*.png
export TARVEL_SCREENSHOTS_DIR="$out"
export TARVEL_TOOLS_DIR="$build/tools/bin"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
"$build/app/macos/tarvel_host_tests" --gtest_filter='FirstRunFixedPorts.*'
ls -l "$out"
