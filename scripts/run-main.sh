#!/bin/sh
# Builds the model library and the host program, then runs the main job:
# the host program steps the model closed-loop on its simulator with the
# default parameters (600 steps, one minute of model time) and writes the
# five experiment logs into ./out. Extra arguments go to taluvo-host.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALUVO_BUILD_TESTS=OFF \
  -DTALUVO_BUILD_SFUN=OFF -DTALUVO_BUILD_BENCH=OFF >/dev/null
cmake --build build --target taluvo-host Taluvo
build/host/taluvo-host --out out "$@"
