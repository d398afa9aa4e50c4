#!/usr/bin/env bash
# Fails when a test skipped or was disabled that scripts/allowed_skips.txt does not name; prints
# each skipped test with its own output (a skip says why) and, when allowed, the listed reason.
# Usage: check_skips.sh <CTest JUnit file | folder of GoogleTest XML reports> <allowed skips file>
# CTest's file serves the tests it runs one by one; the suites that run in a process each leave
# GoogleTest's own report, which names every test of the suite.
set -euo pipefail
results=$1
allowed=$2

declare -A reasons=()
while IFS= read -r line; do
  [[ -z "${line//[[:space:]]/}" || $line == \#* ]] && continue
  name=${line%%[[:space:]]*}
  reason=${line#"$name"}
  reasons[$name]="${reason#"${reason%%[![:space:]]*}"}"
done <"$allowed"

unexpected=0
judge() { # <name> <kind>
  if [[ -n ${reasons[$1]+set} ]]; then
    echo "Skipped (allowed: ${reasons[$1]}): $1"
  else
    echo "Skipped without leave ($2): $1"
    unexpected=$((unexpected + 1))
  fi
}
unescape() {
  local line=$1
  line=${line//&lt;/<}; line=${line//&gt;/>}; line=${line//&quot;/\"}; line=${line//&apos;/\'}; line=${line//&amp;/\&}; line=${line//&#x0A;/ }
  printf '%s' "$line"
}

if [[ -d $results ]]; then
  shopt -s nullglob globstar
  for report in "$results"/**/*.xml; do
    while IFS= read -r line; do
      if [[ $line =~ \<testcase\ name=\"([^\"]*)\".*status=\"notrun\".*classname=\"([^\"]*)\" ]]; then
        judge "${BASH_REMATCH[2]}.${BASH_REMATCH[1]#DISABLED_}" disabled
      elif [[ $line =~ \<testcase\ name=\"([^\"]*)\".*result=\"skipped\".*classname=\"([^\"]*)\" ]]; then
        judge "${BASH_REMATCH[2]}.${BASH_REMATCH[1]}" skipped
      elif [[ $line =~ \<skipped\ message=\"([^\"]*)\" ]]; then
        echo "    $(unescape "${BASH_REMATCH[1]}")"
      fi
    done <"$report"
  done
  if [ "$unexpected" -gt 0 ]; then
    echo "$unexpected test(s) skipped that this machine should run; see scripts/allowed_skips.txt" >&2
    exit 1
  fi
  exit 0
fi

# One record per test that did not run: its name, then its output up to the end of the case.
current=""
while IFS= read -r line; do
  if [[ $line =~ \<testcase\ name=\"([^\"]*)\".*status=\"(notrun|disabled)\" ]]; then
    current=${BASH_REMATCH[1]}
    judge "$current" "${BASH_REMATCH[2]}"
    continue
  fi
  if [[ -n $current ]]; then
    if [[ $line == *\</testcase\>* ]]; then
      current=""
    elif [[ $line != *\<skipped* ]]; then
      line=$(unescape "$line")
      line=${line//<system-out>/}; line=${line//<\/system-out>/}
      line="${line#"${line%%[![:space:]]*}"}"
      [[ -n $line ]] && echo "    $line"
    fi
  fi
done <"$results"

if [ "$unexpected" -gt 0 ]; then
  echo "$unexpected test(s) skipped that this machine should run; see scripts/allowed_skips.txt" >&2
  exit 1
fi
