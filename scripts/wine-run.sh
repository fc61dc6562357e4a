#!/bin/sh
# Runs a program of the Windows cross build under Wine: the emulator of the
# build's tests (cmake/CrossTesting.cmake passes WINEPREFIX).
#
# Wine's own service processes outlive the program that starts them and
# keep its standard streams open, which would hold up whoever reads them
# (CTest waits for the end of the output). So the server and its services
# are started here first, detached from the caller's streams, under a lock
# against parallel test starts; they stop 30 s after the last program.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix of the test runs}"
export WINEPREFIX
export WINEARCH=win32 WINEDEBUG=-all
flock -o "$WINEPREFIX.lock" sh -c '
  if wineserver -p30 </dev/null >/dev/null 2>&1; then
    wine wineboot -i </dev/null >/dev/null 2>&1
  fi'
exec wine "$@"
