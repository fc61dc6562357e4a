#!/bin/sh
# Installs the Debian packages a build needs that this machine lacks.
#   scripts/deps.sh build   compiler, CMake, Ninja, GoogleTest, Google Benchmark
#   scripts/deps.sh test    the above plus every tool the test suite uses
set -eu

want="g++ cmake ninja-build pkg-config googletest libgtest-dev libbenchmark-dev"
if [ "${1:-build}" = test ]; then
  want="$want libmatio-dev octave liboctave-dev clang libclang-rt-14-dev \
g++-mingw-w64-i686 g++-powerpc-linux-gnu qemu-user wine wine32 valgrind"
fi

missing=""
for p in $want; do
  case $p in
    wine32) arch=":i386" ;;
    *) arch="" ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p$arch" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p$arch"
  fi
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
case "$missing" in
  *":i386"*)
    $SUDO dpkg --add-architecture i386 ;;
esac
echo "installing:$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
