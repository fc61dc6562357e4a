# Shared by the scripts (sourced from the repository root).
# TALUVO_JOBS limits the parallel jobs (default: the number of processors).
jobs=${TALUVO_JOBS:-$(nproc)}

stage() { printf '\n=== %s\n' "$*"; }

# The native test build in build/. Every option the tests rely on is set
# here, so an earlier configure of build/ (by hand, with other options)
# never changes what the suite builds and runs. The main job builds in
# build-main/ and never touches build/.
configure_native_tests() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALUVO_WERROR=ON \
    -DTALUVO_SANITIZE= -DTALUVO_BUILD_TESTS=ON -DTALUVO_BUILD_R1271=ON \
    -DTALUVO_BUILD_SFUN=ON -DTALUVO_BUILD_BENCH=ON -DTALUVO_BUILD_FUZZ=OFF >/dev/null
}
