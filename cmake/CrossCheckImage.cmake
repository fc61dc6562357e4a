# Checks a built model library image (run with cmake -P):
#   MODE=dll     taluvo.dll: exports exactly the functions of the module-
#                definition file DEF at its ordinals, imports only system
#                and C runtime DLLs (the console calls of the banner among
#                them), carries the version resource.
#                Needs OBJDUMP and WINDRES.
#   MODE=module  the embedded build's library: every global function of the
#                host interface and of the synchronisation layer is defined
#                and visible to the loader, unmangled. Needs NM.
# IMAGE is the library file.

function(fail msg)
  message(FATAL_ERROR "${IMAGE}: ${msg}")
endfunction()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "dll")
  # Expected exports: "name @ordinal" lines of the .def file.
  file(STRINGS ${DEF} def_lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+@[0-9]+")
  set(expected "")
  foreach(line ${def_lines})
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)" _ "${line}")
    list(APPEND expected "${CMAKE_MATCH_2}=${CMAKE_MATCH_1}")
  endforeach()
  list(LENGTH expected n_expected)
  if(NOT n_expected EQUAL 22)
    fail("the module-definition file lists ${n_expected} exports, not 22")
  endif()

  run(dump ${OBJDUMP} -p ${IMAGE})
  string(REPLACE "\n" ";" dump_lines "${dump}")

  # Exports: "Ordinal Base" and the "[Ordinal/Name Pointer] Table" rows
  # "[   i] name" (index i from 0: ordinal = base + i).
  string(REGEX MATCH "Ordinal Base ([0-9]+)" _ "${dump}")
  set(base "${CMAKE_MATCH_1}")
  if(NOT base STREQUAL "1")
    fail("export ordinal base is '${base}', not 1")
  endif()
  string(REGEX MATCH "Export Address Table -- Ordinal Base[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" _ "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base" addr_rows "${CMAKE_MATCH_1}")
  list(LENGTH addr_rows n_addr)
  if(NOT n_addr EQUAL 22)
    fail("export address table has ${n_addr} entries, not 22")
  endif()
  set(actual "")
  set(in_names OFF)
  foreach(line ${dump_lines})
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_names ON)
    elseif(in_names AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] ([A-Za-z_][A-Za-z0-9_@]*)$")
      math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
      list(APPEND actual "${ordinal}=${CMAKE_MATCH_2}")
    elseif(in_names)
      set(in_names OFF)
    endif()
  endforeach()
  list(SORT expected)
  list(SORT actual)
  if(NOT "${actual}" STREQUAL "${expected}")
    fail("exports differ:\n  expected ${expected}\n  found    ${actual}")
  endif()

  # Imports: system and C runtime DLLs only (everything else is linked in).
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  if(NOT imports)
    fail("no import table found")
  endif()
  foreach(entry ${imports})
    string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
    string(TOLOWER "${dll}" dll_lc)
    if(NOT dll_lc MATCHES "^(kernel32|ntdll|user32|advapi32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
      fail("imports ${dll}, which is neither a system nor a C runtime DLL")
    endif()
  endforeach()

  # The banner colour goes through the console calls of the kernel.
  foreach(fn GetStdHandle SetConsoleTextAttribute)
    if(NOT dump MATCHES "[ \t]${fn}\n")
      fail("does not import ${fn}")
    endif()
  endforeach()

  # The version resource, read back from the image.
  run(rc ${WINDRES} -J coff -O rc -i ${IMAGE})
  foreach(want
      "FILEVERSION 1, 274, 0, 0"
      "PRODUCTVERSION 1, 274, 0, 0"
      "VALUE \"FileVersion\", \"1.274\""
      "VALUE \"ProductVersion\", \"1.274\""
      "VALUE \"ProductName\", \"Taluvo\""
      "VALUE \"OriginalFilename\", \"taluvo.dll\""
      "VALUE \"Comments\", \"Built on Wed Apr 17 14:27:55 2013 with SIT 2010\"")
    string(FIND "${rc}" "${want}" at)
    if(at EQUAL -1)
      fail("version resource lacks '${want}':\n${rc}")
    endif()
  endforeach()
  string(REPLACE "DLL Name: " "" imports "${imports}")
  message(STATUS "${IMAGE}: 22 exports at ordinals 1-22, imports ${imports}, version resource 1.274")

elseif(MODE STREQUAL "module")
  run(syms ${NM} -D --defined-only ${IMAGE})
  set(names
    # host life cycle, stepping, external I/O
    NIRT_InitializeModel NIRT_Schedule NIRT_TakeOneStep rt_OneStep NIRT_ModelUpdate
    NIRT_PostOutputs NIRT_FinalizeModel SetSITErrorMessage NIRT_ModelError NIRT_ScheduleTasks
    NIRT_TaskTakeOneStep NIRT_ScheduleComplete NIRT_ComputeNextCycleSampleHits
    NIRT_TaskRunTimeInfo SetExternalInputs SetExternalOutputs NI_InitExternalOutputs
    NumInputPorts NumOutputPorts
    # parameters and typed values
    NI_InitializeParamStruct NI_InitParamDoubleBuf NIRT_SetParameter NIRT_GetParameter
    NIRT_GetValueByDataType NIRT_SetValueByDataType
    # tables, queries, build identity, probing
    NIRT_GetParameterIndices NIRT_GetParameterSpec NIRT_GetParameterExpression
    NIRT_GetVariableName NIRT_GetSignalSpec NIRT_GetExtIOSpec NIRT_GetModelSpec
    NIRT_GetTaskSpec NIRT_GetBuildInfo NIRT_ProbeSignals
    # the Windows names over the VxWorks semaphores
    InitializeCriticalSection CreateSemaphore EnterCriticalSection WaitForSingleObject
    LeaveCriticalSection ReleaseSemaphore DeleteCriticalSection CloseHandle _isnan)
  set(missing "")
  foreach(name ${names})
    if(NOT syms MATCHES "[0-9a-fA-F]+ [TW] ${name}\n")
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(missing)
    fail("functions not defined or not visible: ${missing}")
  endif()
  list(LENGTH names n)
  message(STATUS "${IMAGE}: all ${n} global functions of the host interface visible")
else()
  message(FATAL_ERROR "MODE must be dll or module")
endif()
