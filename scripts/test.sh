#!/bin/sh
# Builds and runs the whole test suite as CI does:
#   native build with -Werror: every test in a process of its own, then
#     every test program run whole once;
#   AddressSanitizer + UndefinedBehaviorSanitizer build, every test;
#   ThreadSanitizer build, the concurrency tests;
#   (these two and the cross builds run the lifecycle stress test at ten
#   times the rounds of the native stage: TALUVO_STRESS_SCALE)
#   the Windows x86 DLL under Wine and the PowerPC build under qemu-ppc
#     (.ci/cross);
#   the fuzz targets for a bounded time (.ci/fuzz);
#   the two set-up commands of the README in both orders on scratch clones
#     (.ci/order).
# scripts/test.sh --native runs only the first stage (everyday work).
# Each build directory is configured with every option its tests rely on,
# so it does not matter what configured it before; the main job
# (scripts/run-main.sh) builds apart, in build-main/.
# TALUVO_JOBS limits the parallel jobs (default: the number of processors).
set -eu
cd "$(dirname "$0")/.."
case ${1:-} in
  "" | --native) ;;
  *) echo "usage: $0 [--native]" >&2; exit 2 ;;
esac
. ./scripts/common.sh
sh scripts/deps.sh test

stage "native"
configure_native_tests
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 900 --no-tests=error
stage "native, each test program whole"
sh scripts/run-whole.sh build

[ "${1:-}" = "--native" ] && exit 0

stage "address,undefined sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALUVO_WERROR=ON \
  -DTALUVO_SANITIZE=address,undefined -DTALUVO_BUILD_TESTS=ON -DTALUVO_BUILD_R1271=ON \
  -DTALUVO_BUILD_SFUN=ON -DTALUVO_BUILD_BENCH=OFF -DTALUVO_BUILD_FUZZ=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TALUVO_STRESS_SCALE=10 ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 900 --no-tests=error

stage "thread sanitizer (concurrency tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALUVO_WERROR=ON \
  -DTALUVO_SANITIZE=thread -DTALUVO_BUILD_TESTS=ON -DTALUVO_BUILD_R1271=ON \
  -DTALUVO_BUILD_SFUN=OFF -DTALUVO_BUILD_BENCH=OFF -DTALUVO_BUILD_FUZZ=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 TALUVO_STRESS_SCALE=10 ctest --test-dir build-tsan -j"$jobs" -L concurrency \
  --output-on-failure --timeout 900 --no-tests=error

for extra in .ci/cross .ci/fuzz .ci/order; do
  stage "$extra"
  sh "$extra"
done
echo "all tests passed"
