#!/bin/sh
# Builds the model library, the host program and the model as a
# co-simulation unit (build-main/Taluvo.fmu), then runs the main job:
# the host program steps the model closed-loop on its simulator with the
# default parameters (600 steps, one minute of model time) and writes the
# five experiment logs into ./out. Extra arguments go to taluvo-host.
# The build is a release build of its own in build-main/, with every option
# set, apart from the test builds (scripts/test.sh): either command may run
# first, and either again.
# TALUVO_JOBS limits the parallel jobs (default: the number of processors).
set -eu
cd "$(dirname "$0")/.."
. ./scripts/common.sh
sh scripts/deps.sh build
cmake -S . -B build-main -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALUVO_WERROR=OFF \
  -DTALUVO_SANITIZE= -DTALUVO_BUILD_TESTS=OFF -DTALUVO_BUILD_R1271=OFF \
  -DTALUVO_BUILD_SFUN=OFF -DTALUVO_BUILD_BENCH=OFF -DTALUVO_BUILD_FUZZ=OFF >/dev/null
cmake --build build-main -j"$jobs" --target taluvo-host Taluvo taluvo_fmu
build-main/host/taluvo-host --out out "$@"
