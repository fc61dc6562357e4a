# Windows x86 (32-bit) with MinGW-w64, POSIX thread model (C++ threads).
# Everything is linked statically, so the DLL and the test programs import
# only system and C runtime DLLs. Programs run under Wine (see
# cmake/CrossTesting.cmake for the emulator set-up).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TALUVO_CROSS_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TALUVO_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALUVO_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALUVO_CROSS_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALUVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not find the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TALUVO_CROSS_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs run under Wine (cmake/CrossTesting.cmake completes the command).
set(TALUVO_CROSS_EMULATOR wine)
