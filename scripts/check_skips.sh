#!/usr/bin/env bash
# Fails when CTest skipped or disabled a test that scripts/allowed_skips.txt does not name; prints
# each skipped test with its own output (a skip says why) and, when allowed, the listed reason.
# Usage: check_skips.sh <ctest JUnit file> <allowed skips file>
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

# One record per test that did not run: its name, then its output up to the end of the case.
unexpected=0
current=""
while IFS= read -r line; do
  if [[ $line =~ \<testcase\ name=\"([^\"]*)\".*status=\"(notrun|disabled)\" ]]; then
    current=${BASH_REMATCH[1]}
    kind=${BASH_REMATCH[2]}
    if [[ -n ${reasons[$current]+set} ]]; then
      echo "Skipped (allowed: ${reasons[$current]}): $current"
    else
      echo "Skipped without leave ($kind): $current"
      unexpected=$((unexpected + 1))
    fi
    continue
  fi
  if [[ -n $current ]]; then
    if [[ $line == *\</testcase\>* ]]; then
      current=""
    elif [[ $line != *\<skipped* ]]; then
      line=${line//&lt;/<}; line=${line//&gt;/>}; line=${line//&quot;/\"}; line=${line//&apos;/\'}; line=${line//&amp;/\&}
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
