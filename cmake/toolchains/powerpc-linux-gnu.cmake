# The embedded build: 32-bit big-endian PowerPC with the VxWorks
# synchronisation layer (over the stand-in semaphores of standins/vxworks/).
# It is built as a Linux user-mode program and runs under qemu-ppc with the
# cross C library as its root (/usr/powerpc-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(TALUVO_CROSS_TRIPLE powerpc-linux-gnu)
set(CMAKE_C_COMPILER ${TALUVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TALUVO_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TALUVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} /usr/${TALUVO_CROSS_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# 64-bit atomics of 32-bit PowerPC come from the compiler's libatomic.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")

set(TALUVO_VXWORKS ON CACHE BOOL "Build the VxWorks synchronisation layer" FORCE)

# Programs run under qemu-ppc (cmake/CrossTesting.cmake completes the
# command).
set(TALUVO_CROSS_EMULATOR qemu-ppc)
