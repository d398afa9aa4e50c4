#!/usr/bin/env bash
# Builds the application and starts it. On a machine that is not macOS the stand-in subscription
# provider runs beside it (its addresses are printed) and stops when the application ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build/release"
# Optimised as a release is; the debug information is line tables only (a crash's backtrace still
# names functions and lines), which halves the compile time of the optimised code.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEL_BUILD_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
# Only what the window needs: the application and the stand-ins it runs.
cmake --build "$build" --target Tarvel tarvel_tools

app=("$build/app/macos/Tarvel")
# Under Xvfb, the shell on the virtual display writes its pid here: a stop is passed to it, so
# that it ends the application and xvfb-run then takes the X server down (a signal to xvfb-run
# itself would leave the X server and the application running).
virtual_display_pid=
if [ "$(uname -s)" != "Darwin" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting the application under Xvfb (a virtual display), with the stand-in"
  echo "system tray (tools/tray_host) so that the application keeps its tray."
  virtual_display_pid=$(mktemp)
  # On the virtual display: the tray first (its "tray ready" line), then the application.
  # In a session of its own: a Ctrl-C in the terminal would end the X server under the application.
  app=(setsid -w xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
    echo $$ >"$3"
    exec 3< <("$1")
    tray=$!
    read -r -t 10 ready <&3 || true
    [ "$ready" = "tray ready" ] || echo "The stand-in system tray did not start; the application runs without a tray." >&2
    "$2" &
    app=$!
    trap '\''kill -TERM "$app" 2>/dev/null || true'\'' TERM INT
    status=0
    wait "$app" || status=$?
    # A stop interrupts the first wait; the second waits for the application to end.
    if kill -0 "$app" 2>/dev/null; then
      status=0
      wait "$app" || status=$?
    fi
    kill -TERM "$tray" 2>/dev/null || true
    exit "$status"' _ "$build/tools/bin/tray_host" "${app[@]}" "$virtual_display_pid")
fi

if [ "$(uname -s)" = "Darwin" ]; then
  exec "${app[@]}"
fi

addresses=$(mktemp)
provider_pid=
app_pid=
stop_app() {
  local target=$app_pid
  if [ -n "$virtual_display_pid" ] && [ -s "$virtual_display_pid" ]; then target=$(cat "$virtual_display_pid"); fi
  kill -TERM "$target" 2>/dev/null || true
}
cleanup() {
  if [ -n "$app_pid" ]; then stop_app; fi
  if [ -n "$provider_pid" ]; then
    kill -TERM "$provider_pid" 2>/dev/null || true
    wait "$provider_pid" 2>/dev/null || true
  fi
  rm -f "$addresses"
  if [ -n "$virtual_display_pid" ]; then rm -f "$virtual_display_pid"; fi
}
trap cleanup EXIT

"$build/tools/bin/provider" >"$addresses" &
provider_pid=$!
for _ in $(seq 100); do
  grep -q "^Stand-in provider on" "$addresses" && break
  kill -0 "$provider_pid" 2>/dev/null || { echo "The stand-in provider did not start." >&2; exit 1; }
  sleep 0.1
done
echo
cat "$addresses"
echo "Paste one of these addresses into the welcome screen's field (the small one to start with)."
echo

"${app[@]}" &
app_pid=$!
# A signal to this script ends the application first; the provider follows on exit.
trap stop_app TERM INT
status=0
wait "$app_pid" || status=$?
if kill -0 "$app_pid" 2>/dev/null; then
  status=0
  wait "$app_pid" || status=$?
fi
app_pid=
exit "$status"
