#!/bin/sh
# Builds and runs the whole test suite as CI does:
#   native build with -Werror, every test;
#   AddressSanitizer + UndefinedBehaviorSanitizer build, every test;
#   ThreadSanitizer build, the concurrency tests;
#   the Windows x86 DLL under Wine and the PowerPC build under qemu-ppc;
#   the fuzz targets for a bounded time.
# scripts/test.sh --native runs only the first stage (everyday work).
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
jobs=$(nproc)

stage() { printf '\n=== %s\n' "$*"; }

stage "native"
cmake -S . -B build -G Ninja -DTALUVO_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 900

[ "${1:-}" = "--native" ] && exit 0

stage "address,undefined sanitizers"
cmake -S . -B build-asan -G Ninja -DTALUVO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
  -DTALUVO_SANITIZE=address,undefined -DTALUVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 900

stage "thread sanitizer (concurrency tests)"
cmake -S . -B build-tsan -G Ninja -DTALUVO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALUVO_SANITIZE=thread -DTALUVO_BUILD_SFUN=OFF -DTALUVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j"$jobs" -L concurrency \
  --output-on-failure --timeout 900 --no-tests=error

for extra in .ci/cross .ci/fuzz; do
  if [ -x "$extra" ]; then
    stage "$extra"
    "$extra"
  fi
done
echo "all tests passed"
