# The test programs of the Windows and embedded builds, and the comparison
# of a cross build's logs with the native build's. Included at the end of
# tests/CMakeLists.txt (its variables and test programs are in scope).

# Cross builds: the test programs run under an emulator and cannot start
# programs of their own build (TALUVO_TEST_CROSS).
if(CMAKE_CROSSCOMPILING)
  get_property(test_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${test_targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_compile_definitions(${t} PRIVATE TALUVO_TEST_CROSS=1)
    endif()
  endforeach()
endif()

# A cross build writes the scenario logs of cross_log_test; the native
# build's cross_log_test reads them back and compares them with its own
# run. -DTALUVO_NATIVE_BUILD_DIR=<native build tree> adds the reading step.
if(CMAKE_CROSSCOMPILING AND TARGET cross_log_test)
  set(TALUVO_NATIVE_BUILD_DIR "" CACHE PATH "Native build tree whose tests read this build's logs")
  set(log_dir ${CMAKE_BINARY_DIR}/cross-logs)
  set(log_dir_seen ${log_dir})
  if(TALUVO_CROSS_EMULATOR STREQUAL "wine")
    set(log_dir_seen "Z:${log_dir}") # Wine's drive of the Unix root
  endif()
  add_test(NAME cross.logs.write
           COMMAND cross_log_test --gtest_filter=CrossLogTest.ScenarioLogsCarryThisMachinesByteOrder)
  set_tests_properties(cross.logs.write PROPERTIES ENVIRONMENT "TALUVO_CROSS_LOG_OUT=${log_dir_seen}"
                       FIXTURES_SETUP cross_logs
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  PASSED  \\] 0 tests")
  if(TALUVO_NATIVE_BUILD_DIR)
    if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
      set(order big)
    else()
      set(order little)
    endif()
    # The PowerPC build's logs equal the native ones bit for bit. The
    # Windows C runtime's sin, cos, atan2, exp, pow, tan and atan differ
    # from the native C library's by up to 2 ulp for about one argument in
    # a thousand, so a few logged values of the Windows build do too.
    set(ulps 0)
    if(WIN32)
      set(ulps 2)
    endif()
    add_test(NAME cross.logs.read_natively
             COMMAND ${TALUVO_NATIVE_BUILD_DIR}/tests/cross_log_test
                     --gtest_filter=CrossLogTest.ForeignLogsReadBackAsTheSameRunHere)
    set_tests_properties(cross.logs.read_natively PROPERTIES
                         ENVIRONMENT
                         "TALUVO_CROSS_LOG_IN=${log_dir};TALUVO_CROSS_LOG_ORDER=${order};TALUVO_CROSS_LOG_ULPS=${ulps}"
                         FIXTURES_REQUIRED cross_logs
                         FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  PASSED  \\] 0 tests")
  endif()
endif()

# The Windows build's Taluvo.fmu, read by the native build's importer: the
# archive and the description checked as natively, the DLL in it beside
# the native library the archive takes from the native build (that library
# loaded and instantiated with the description's GUID). The DLL itself is
# driven under Wine by this build's fmu_import_test.
if(CMAKE_CROSSCOMPILING AND TARGET taluvo_fmu AND TALUVO_NATIVE_BUILD_DIR)
  set(filter "FmuArchive.*:FmuDescription.*")
  if(NOT "linux64" IN_LIST TALUVO_FMU_PLATFORMS)
    string(APPEND filter ":-FmuArchive.TheUnpackedLibraryLoadsAndKnowsTheDescriptionsGuid")
  endif()
  list(JOIN TALUVO_FMU_PLATFORMS "," platforms)
  add_test(NAME cross.fmu.read_natively
           COMMAND ${TALUVO_NATIVE_BUILD_DIR}/tests/fmu_import_test --gtest_filter=${filter})
  set_tests_properties(cross.fmu.read_natively PROPERTIES
                       ENVIRONMENT "TALUVO_FMU=${TALUVO_FMU};TALUVO_FMU_PLATFORMS=${platforms}"
                       FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  PASSED  \\] 0 tests")
endif()
