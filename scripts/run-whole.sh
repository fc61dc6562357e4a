#!/bin/sh
# Runs every GoogleTest program of a configured and built tree whole, all
# its tests in one process, as a developer runs one by hand (ctest runs each
# test in a process of its own). Each program runs once, in a temporary
# working directory of its own (the model writes its logs into the working
# directory). A program that fails has the tail of its output printed.
#   scripts/run-whole.sh [BUILD_DIR]     default: build
# TALUVO_JOBS limits the programs run at once (default: the processors).
set -eu
cd "$(dirname "$0")/.."
. ./scripts/common.sh
build=${1:-build}

# The programs are the ones ctest runs test by test.
list=$(mktemp "${TMPDIR:-/tmp}/taluvo-whole-XXXXXX")
trap 'rm -f "$list" "$list.results"' EXIT
ctest --test-dir "$build" -N -V |
  sed -n 's/^[0-9]*: Test command: \(.*\) "--gtest_filter=.*$/\1/p' | sort -u >"$list"
total=$(wc -l <"$list")
if [ "$total" -eq 0 ]; then
  echo "run-whole: no test programs in $build" >&2
  exit 1
fi

# One program: its own directory, its output kept there. A failure is
# reported in one piece (with the tail of the output, the directory kept);
# a program that passes leaves nothing behind.
one='
  dir=$(mktemp -d "${TMPDIR:-/tmp}/taluvo-whole-run-XXXXXX")
  cd "$dir"
  if timeout 1800 "$1" --gtest_also_run_disabled_tests >output.txt 2>&1; then
    cd / && rm -rf "$dir"
  else
    status=$?
    { echo "FAILED $1 (status $status; output in $dir/output.txt)"
      tail -n 40 output.txt | sed "s/^/    /"; } >report.txt
    cat report.txt
  fi'
results="$list.results"
tr '\n' '\0' <"$list" | xargs -0 -n1 -P "$jobs" sh -c "$one" run-whole >"$results"
cat "$results"
failed=$(grep -c '^FAILED' "$results" || true)
rm -f "$results"
echo "test programs run whole: $((total - failed)) of $total passed"
[ "$failed" -eq 0 ]
