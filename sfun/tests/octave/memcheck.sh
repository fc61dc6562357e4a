#!/bin/sh
# Runs Octave checks of the S-function under valgrind's memcheck and fails
# when a finding passes through this project's code (the module and what
# is loaded beside it): a read of an uninitialised value, an invalid
# access or free, or a block definitely lost. Octave's own findings, which
# no frame of ours reaches, are left aside; the whole log stays in LOG.
#
#   memcheck.sh VALGRIND OCTAVE SOURCE_ROOT LOG PATH... -- CHECK...
#
# SOURCE_ROOT: the project's source tree (frames under it are ours);
# PATH: directories added to Octave's path; CHECK: function names.
set -eu
valgrind=$1 octave=$2 root=$3 log=$4
shift 4
setup=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  setup="$setup addpath('$1');"
  shift
done
[ "$#" -gt 0 ] && shift
[ "$#" -gt 0 ] || { echo "memcheck.sh: no checks given" >&2; exit 2; }
for check in "$@"; do setup="$setup $check();"; done

# The module is unloaded before the leak search: keep its symbols so the
# allocation stacks still name our frames, with full source paths.
status=0
"$valgrind" --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --keep-debuginfo=yes --fullpath-after= \
  --num-callers=40 --track-origins=yes --log-file="$log" \
  "$octave" --norc --quiet --no-window-system --eval "$setup" || status=$?
if [ "$status" -ne 0 ]; then
  echo "memcheck.sh: the checks failed under valgrind (exit $status); log: $log" >&2
  exit 1
fi

# One finding per block of the log; ours when a stack frame lies under root.
awk -v root="$root/" '
  function flush() {
    if (ours) { printf "%s\n", record; found++ }
    record = ""; ours = 0
  }
  { sub(/^==[0-9]+== ?/, "") }
  /^$/ { flush(); next }
  {
    record = record $0 "\n"
    if ($0 ~ /^ *(at|by) 0x/ && index($0, root)) ours = 1
  }
  END {
    flush()
    printf "memcheck: %d finding(s) in our code\n", found
    exit (found > 0)
  }' "$log" || { echo "memcheck.sh: see $log" >&2; exit 1; }
