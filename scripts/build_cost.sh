#!/usr/bin/env bash
# What the README's two commands cost from a fresh clone with an empty compiler cache: wall time and
# processor time (user + system, every child included) of each, printed beside the goals.
#   scripts/build_cost.sh [test|run|both]   (default: both)
# The clone is made from this checkout's HEAD in a temporary folder and removed at the end. For the
# run command the time ends when the application's window is on the screen (a virtual X display
# that this script starts; the stand-in tray is not needed for that).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-both}
case "$what" in test | run | both) ;; *) echo "usage: $0 [test|run|both]" >&2; exit 2 ;; esac

"$root/scripts/deps.sh"
# xwininfo tells when the window is mapped.
if ! command -v xwininfo >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends x11-utils
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
git clone -q --no-hardlinks "$root" "$work/clone"
export CCACHE_DISABLE=1
ticks=$(getconf CLK_TCK)
cores=$(nproc)

# Processor seconds of a process and of every child it has reaped, with its living descendants.
tree_cpu() {
  local pid=$1 total=0 child
  if [ -r "/proc/$pid/stat" ]; then
    # Fields 14-17: utime stime cutime cstime (after the command's name in parentheses).
    total=$(sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13 + $14 + $15}')
  fi
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    total=$((total + $(tree_cpu "$child")))
  done
  echo "$total"
}

report() { # name wall_seconds cpu_seconds cpu_goal_minutes [wall_goal_minutes]
  local cpu_min wall_min verdict
  cpu_min=$(awk -v s="$3" 'BEGIN{printf "%.1f", s / 60}')
  wall_min=$(awk -v s="$2" 'BEGIN{printf "%.1f", s / 60}')
  verdict=$(awk -v c="$3" -v g="$4" 'BEGIN{print (c <= g * 60) ? "met" : "NOT MET"}')
  printf '%-34s wall %6.1f min   processor %6.1f min   goal: processor <= %s min (%s)' \
    "$1" "$wall_min" "$cpu_min" "$4" "$verdict"
  if [ -n "${5:-}" ]; then
    printf ', wall <= %s min on 8 cores (%s)' "$5" "$(awk -v w="$2" -v g="$5" 'BEGIN{print (w <= g * 60) ? "met" : "NOT MET"}')"
  fi
  printf '\n'
}

# Processor seconds of every child this shell has reaped so far: the second line of `times`, which
# must run in this shell itself (in a command substitution it would count the substitution's).
children_cpu() {
  times >"$work/times"
  tail -1 "$work/times" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] } print s }'
}

results=()
if [ "$what" != run ]; then
  echo "== ./scripts/test.sh in a fresh clone ($cores cores, no compiler cache)"
  start=$(date +%s.%N)
  status=0
  children_cpu >"$work/before"
  ( cd "$work/clone" && ./scripts/test.sh >"$work/test.log" 2>&1 ) || status=$?
  end=$(date +%s.%N)
  children_cpu >"$work/after"
  cpu=$(awk -v a="$(cat "$work/before")" -v b="$(cat "$work/after")" 'BEGIN{print b - a}')
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN{print b - a}')
  tail -3 "$work/test.log"
  if [ "$status" -ne 0 ]; then
    cp "$work/test.log" "${TMPDIR:-/tmp}/build_cost_test.log"
    echo "(the test command failed with status $status; its output: ${TMPDIR:-/tmp}/build_cost_test.log)"
  fi
  results+=("$(report "./scripts/test.sh" "$wall" "$cpu" 90)")
fi

if [ "$what" != test ]; then
  echo "== ./scripts/run.sh in a fresh clone, up to the first window"
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  start=$(date +%s.%N)
  ( cd "$work/clone" && HOME="$work/home" DISPLAY="$display" exec ./scripts/run.sh >"$work/run.log" 2>&1 ) &
  run_pid=$!
  window=
  while kill -0 "$run_pid" 2>/dev/null; do
    # Qt names the window's class after the executable.
    window=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | awk '/\("Tarvel" "Tarvel"\)/ {print $1; exit}')
    if [ -n "$window" ] && DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | grep -q "IsViewable"; then
      break
    fi
    window=
    sleep 0.2
  done
  end=$(date +%s.%N)
  cpu=$(( $(tree_cpu "$run_pid") / ticks ))
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN{print b - a}')
  kill -TERM "$run_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  if [ -z "$window" ]; then
    tail -20 "$work/run.log"
    echo "(no window appeared)"
  fi
  results+=("$(report "./scripts/run.sh to the first window" "$wall" "$cpu" 30 8)")
fi

echo
printf '%s\n' "${results[@]}"
