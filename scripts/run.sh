#!/usr/bin/env bash
# Builds the application and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target Tarvel tarvel_tools

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting the application under Xvfb (a virtual display)."
  exec xvfb-run -a -s "-screen 0 1440x900x24" "$build/app/macos/Tarvel"
fi
exec "$build/app/macos/Tarvel"
