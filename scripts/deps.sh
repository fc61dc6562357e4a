#!/bin/sh
# Installs the Debian packages a build needs that this machine lacks.
#   scripts/deps.sh build   compiler, CMake, Ninja, GoogleTest, Google Benchmark,
#                           and SciPy and Matplotlib for drawing a run's logs
#                           (scripts/plot-run.py)
#   scripts/deps.sh test    the above plus every tool and library the test suite
#                           uses (the MAT-file reader, the zip library and the
#                           XML parser of the importer of Taluvo.fmu, ...)
# Package names are the distribution's own: the runtime libraries of clang
# (sanitizers, libFuzzer) are chosen by the version of the clang installed,
# so the same commands work on Debian 12 and on its successors.
set -eu

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
updated=no

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The packages named that are not installed yet, installed together.
install_missing() {
  missing=""
  for p in "$@"; do
    installed "$p" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  case "$missing" in
    *":i386"*)
      $SUDO dpkg --add-architecture i386 ;;
  esac
  echo "installing:$missing" >&2
  if [ "$updated" = no ]; then
    $SUDO apt-get update -qq
    updated=yes
  fi
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
}

# Whether apt can install the package (it has a candidate version).
available() {
  apt-cache policy "$1" 2>/dev/null | grep -q '^  Candidate: [^(]'
}

install_missing g++ cmake ninja-build pkg-config googletest libgtest-dev libbenchmark-dev \
  python3-scipy python3-matplotlib
[ "${1:-build}" = test ] || exit 0

install_missing libmatio-dev libzip-dev libxml2-dev octave liboctave-dev clang \
  g++-mingw-w64-i686 g++-powerpc-linux-gnu qemu-user wine wine32:i386 valgrind

# The compiler runtime of the installed clang: libclang-rt-N-dev where the
# release has it (Debian 12 and later), libclang-common-N-dev before.
major=$(clang -dumpversion | cut -d. -f1)
runtime_package() {
  for p in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if installed "$p" || available "$p"; then
      echo "$p"
      return 0
    fi
  done
}
runtime=$(runtime_package)
if [ -z "$runtime" ] && [ "$updated" = no ]; then
  $SUDO apt-get update -qq
  updated=yes
  runtime=$(runtime_package)
fi
if [ -z "$runtime" ]; then
  echo "deps: no package holds the runtime libraries of clang $major" >&2
  exit 1
fi
install_missing "$runtime"
