# Testing a cross build on this machine: GoogleTest built from its sources
# for the target (find_package(GTest) is redirected to it), and the
# programs run through the emulator of the toolchain file (Wine or qemu).
# Included right after project(), before the project's warning options, so
# GoogleTest is compiled with its own flags.
set(TALUVO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")

if(TALUVO_BUILD_TESTS OR NOT DEFINED TALUVO_BUILD_TESTS)
  include(FetchContent)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  FetchContent_Declare(GTest SOURCE_DIR ${TALUVO_GTEST_SOURCE_DIR} OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)
endif()

# The emulator of the test programs, unless one is given.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  if(TALUVO_CROSS_EMULATOR STREQUAL "wine")
    # A prefix of its own in the build tree, started by scripts/wine-run.sh.
    set(TALUVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the test runs")
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${TALUVO_WINEPREFIX}
        sh ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
  elseif(TALUVO_CROSS_EMULATOR STREQUAL "qemu-ppc")
    # The cross C library as the root, and the handler of the POWER9 FPSCR
    # instructions that qemu's processor models lack
    # (cmake/toolchains/qemu-ppc-fpscr.c) preloaded into every program.
    add_library(qemu_ppc_fpscr MODULE ${PROJECT_SOURCE_DIR}/cmake/toolchains/qemu-ppc-fpscr.c)
    set_target_properties(qemu_ppc_fpscr PROPERTIES PREFIX "" OUTPUT_NAME qemu-ppc-fpscr
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${CMAKE_FIND_ROOT_PATH}
        -E LD_PRELOAD=${CMAKE_BINARY_DIR}/qemu-ppc-fpscr.so)
  endif()
endif()
