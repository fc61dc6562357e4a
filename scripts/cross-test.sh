#!/bin/sh
# Builds and tests the Windows x86 DLL (under Wine) and the embedded
# PowerPC build (under qemu-ppc), and compares the logs each of them writes
# with the native build's (its test build in build/, configured as
# scripts/test.sh configures it); the Windows build's Taluvo.fmu, which
# also carries the native build's library, is read by the native importer.
#   scripts/cross-test.sh            both
#   scripts/cross-test.sh win32      the Windows build only
#   scripts/cross-test.sh ppc        the PowerPC build only
# TALUVO_JOBS limits the parallel jobs (default: the number of processors).
set -eu
cd "$(dirname "$0")/.."
which=${1:-all}
case $which in
  all | win32 | ppc) ;;
  *) echo "usage: $0 [all|win32|ppc]" >&2; exit 2 ;;
esac
. ./scripts/common.sh
sh scripts/deps.sh test
root=$(pwd)

# The native reader of the cross builds' logs, and the native importer of
# the Windows build's Taluvo.fmu with the native library that archive
# carries beside the DLL.
stage "native log reader and importer"
configure_native_tests
cmake --build build -j"$jobs" --target cross_log_test fmu_import_test taluvo_fmu

cross() {
  name=$1
  toolchain=$2
  dir=build-$name
  stage "$name ($toolchain)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALUVO_WERROR=ON -DTALUVO_SANITIZE= \
    -DTALUVO_BUILD_TESTS=ON -DTALUVO_BUILD_R1271=ON -DTALUVO_BUILD_SFUN=OFF \
    -DTALUVO_BUILD_BENCH=OFF -DTALUVO_NATIVE_BUILD_DIR="$root/build" >/dev/null ||
    return 1
  cmake --build "$dir" -j"$jobs" || return 1
  # the lifecycle stress test at three times its native rounds (emulated)
  TALUVO_STRESS_SCALE=3 ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 900 \
    --no-tests=error
}

status=0
case $which in
  all | win32)
    cross win32 i686-w64-mingw32 || status=1
    # Wine's server of this build's prefix would linger for 30 s.
    WINEPREFIX="$root/build-win32/wineprefix" wineserver -k 2>/dev/null || true
    ;;
esac
case $which in
  all | ppc) cross ppc powerpc-linux-gnu || status=1 ;;
esac
exit $status
