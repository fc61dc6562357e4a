# Checks a built product image (run with cmake -P):
#   MODE=native  the native model library: exports exactly the host
#                interface (cmake/TaluvoInterface.cmake), all C names.
#   MODE=module  the embedded build's library: every global function of the
#                host interface, of the model entries it calls and of the
#                synchronisation layer is defined and visible to the loader,
#                unmangled; the kernel calls under the layer are left
#                undefined, for the kernel. Needs NM.
#   MODE=plugin  the chart S-function: exports only mexFunction; NEEDED
#                lists the stand-in libraries it may name (none for the
#                module itself, its Octave build names those of
#                standins/octave/).
#   MODE=fmu     the co-simulation unit's library (Taluvo.so): exports
#                exactly the FMI functions, C names; needs only the
#                system's libraries (the C++ runtime linked in, or the
#                sanitizers' runtime of a sanitizer build), never the model
#                library.
#   MODE=fmu_dll the unit's library on Windows (Taluvo.dll): exports
#                exactly the FMI functions by their C names, imports only
#                system and C runtime DLLs. Needs OBJDUMP.
#   MODE=dll     taluvo.dll: exports exactly the functions of the module-
#                definition file DEF at its ordinals, imports only system
#                and C runtime DLLs (the console calls of the banner among
#                them), carries the version resource of VERSION ("1.274")
#                with the compile date COMPILED.
#                Needs OBJDUMP and WINDRES.
# IMAGE is the product file. For ELF images (NM, OBJDUMP), STANDINS lists
# the stand-in libraries of the build (comma-separated): nothing of them
# may be in the product (no name they define is defined in its symbol
# table), the product names none of them as a needed library unless
# NEEDED allows it, and it leaves undefined only those of their names that
# the platform provides: the kernel calls for the module, for the plug-in
# everything but the stand-ins' own test side (namespaces mxhost and
# sfrt_standin).

cmake_minimum_required(VERSION 3.25)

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

include(${CMAKE_CURRENT_LIST_DIR}/TaluvoInterface.cmake)

# The symbols of an ELF image, from its full symbol table or (DYNAMIC) the
# loader's, into <prefix>_names (every name defined, local ones included),
# <prefix>_text (the same as lines, for searching), <prefix>_strong (the
# names defined as code or data other than weak), <prefix>_functions (the
# global functions) and <prefix>_undefined. The linker's and the C
# runtime's reserved names are left out; versions are cut off.
function(read_symbols prefix image dynamic)
  if(dynamic)
    run(text ${NM} -D ${image})
  else()
    run(text ${NM} ${image})
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  set(text "\n")
  set(strong "")
  set(functions "")
  set(undefined "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
      continue()
    endif()
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(type MATCHES "^[Uwv]$")
      list(APPEND undefined ${name})
    elseif(NOT name MATCHES "^(__|_[A-Y]|_init$|_fini$|_edata$|_end$|_etext$)")
      list(APPEND names ${name})
      string(APPEND text "${name}\n")
      if(type MATCHES "^[TDBRGS]$")
        list(APPEND strong ${name})
      endif()
      if(type MATCHES "^[TW]$")
        list(APPEND functions ${name})
      endif()
    endif()
  endforeach()
  foreach(part names text strong functions undefined)
    set(${prefix}_${part} "${${part}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Fails with <what> unless every name of the list <names> is in <list>.
function(require_in names list what)
  set(missing "")
  foreach(name IN LISTS names)
    if(NOT name IN_LIST list)
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(missing)
    fail("${what}: ${missing}")
  endif()
endfunction()

# The stand-ins of STANDINS against the product (full symbol table read
# into prod_*): none of their names defined in it; of their names it leaves
# undefined only those <allowed> accepts (a list of names, or a regular
# expression of the names refused when <allowed> is "REFUSE <regex>"); none
# of them among its needed libraries but those of NEEDED. Sets
# <out_imported> to the number of their names the product leaves to them.
function(check_standins out_imported allowed)
  string(REPLACE "," ";" standins "${STANDINS}")
  string(REPLACE "," ";" allowed_needed "${NEEDED}")
  run(dump ${OBJDUMP} -p ${IMAGE})
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
  string(REGEX REPLACE "NEEDED +" "" needed "${needed}")
  set(refuse "")
  if(allowed MATCHES "^REFUSE (.+)$")
    set(refuse "${CMAKE_MATCH_1}")
  endif()
  set(inside "")
  set(foreign "")
  set(imported "")
  foreach(lib IN LISTS standins)
    read_symbols(standin ${lib} ON)
    foreach(name IN LISTS standin_strong)
      string(FIND "${prod_text}" "\n${name}\n" at)
      if(NOT at EQUAL -1)
        list(APPEND inside ${name})
      endif()
      list(FIND prod_undefined ${name} at)
      if(NOT at EQUAL -1)
        list(APPEND imported ${name})
        if(refuse)
          if(name MATCHES "${refuse}")
            list(APPEND foreign ${name})
          endif()
        elseif(NOT name IN_LIST allowed)
          list(APPEND foreign ${name})
        endif()
      endif()
    endforeach()
    get_filename_component(file ${lib} NAME)
    if(file IN_LIST needed AND NOT file IN_LIST allowed_needed)
      fail("names the stand-in ${file} as a needed library")
    endif()
  endforeach()
  foreach(file IN LISTS allowed_needed)
    if(NOT file IN_LIST needed)
      fail("does not name ${file} as a needed library")
    endif()
  endforeach()
  if(inside)
    fail("holds code or data of the stand-ins: ${inside}")
  endif()
  if(foreign)
    fail("calls the stand-ins' own names, which no platform provides: ${foreign}")
  endif()
  list(REMOVE_DUPLICATES imported)
  list(LENGTH imported n)
  set(${out_imported} ${n} PARENT_SCOPE)
endfunction()

# Fails unless the ELF image's loader sees exactly the names <expected>
# (<what> in the message) defined.
function(require_dynamic_exports expected what)
  read_symbols(dyn ${IMAGE} ON)
  set(exported ${dyn_names})
  list(SORT expected)
  list(SORT exported)
  if(NOT "${exported}" STREQUAL "${expected}")
    set(extra ${exported})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${exported})
    fail("exports differ from ${what}:\n  not exported: ${missing}\n  exported besides: ${extra}")
  endif()
endfunction()

# The rows of the name table of a DLL's exports (objdump -p): "i=name",
# i the row counted from 0 (the ordinal is the ordinal base plus i).
function(dll_exports out dump)
  string(REPLACE "\n" ";" dump_lines "${dump}")
  set(rows "")
  set(in_names OFF)
  foreach(line ${dump_lines})
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_names ON)
    elseif(in_names AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] ([A-Za-z_][A-Za-z0-9_@]*)$")
      list(APPEND rows "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    elseif(in_names)
      set(in_names OFF)
    endif()
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

# Fails unless a DLL (objdump -p dump) imports only system and C runtime
# DLLs; sets <out> to their names.
function(require_system_imports out dump)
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
  string(REPLACE "DLL Name: " "" imports "${imports}")
  set(${out} "${imports}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "fmu")
  require_dynamic_exports("${TALUVO_FMI2_FUNCTIONS}" "the FMI functions")
  run(dump ${OBJDUMP} -p ${IMAGE})
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
  string(REGEX REPLACE "NEEDED +" "" needed "${needed}")
  foreach(lib IN LISTS needed)
    if(NOT lib MATCHES "^(libc|libm|libdl|libpthread|librt|ld-linux[-a-z0-9_]*|libgcc_s|libstdc\\+\\+|libasan|libubsan|libtsan)\\.so(\\.[0-9]+)*$")
      fail("needs ${lib}, which is not a library of the system")
    endif()
  endforeach()
  read_symbols(prod ${IMAGE} OFF)
  check_standins(imported "")
  list(LENGTH TALUVO_FMI2_FUNCTIONS n)
  message(STATUS "${IMAGE}: exports the ${n} FMI functions, all C names; needs ${needed}; "
                 "nothing of the stand-ins")

elseif(MODE STREQUAL "fmu_dll")
  run(dump ${OBJDUMP} -p ${IMAGE})
  dll_exports(rows "${dump}")
  list(TRANSFORM rows REPLACE "^[0-9]+=" "" OUTPUT_VARIABLE exported)
  list(SORT exported)
  set(expected ${TALUVO_FMI2_FUNCTIONS})
  list(SORT expected)
  if(NOT "${exported}" STREQUAL "${expected}")
    fail("exports differ from the FMI functions:\n  expected ${expected}\n  found    ${exported}")
  endif()
  require_system_imports(imports "${dump}")
  list(LENGTH expected n)
  message(STATUS "${IMAGE}: exports the ${n} FMI functions by name, imports ${imports}")

elseif(MODE STREQUAL "dll")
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
  dll_exports(rows "${dump}")
  set(actual "")
  foreach(row ${rows})
    string(REGEX MATCH "^([0-9]+)=(.*)$" _ "${row}")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND actual "${ordinal}=${CMAKE_MATCH_2}")
  endforeach()
  list(SORT expected)
  list(SORT actual)
  if(NOT "${actual}" STREQUAL "${expected}")
    fail("exports differ:\n  expected ${expected}\n  found    ${actual}")
  endif()

  # Imports: system and C runtime DLLs only (everything else is linked in).
  require_system_imports(imports "${dump}")

  # The banner colour goes through the console calls of the kernel.
  foreach(fn GetStdHandle SetConsoleTextAttribute)
    if(NOT dump MATCHES "[ \t]${fn}\n")
      fail("does not import ${fn}")
    endif()
  endforeach()

  # The version resource, read back from the image.
  run(rc ${WINDRES} -J coff -O rc -i ${IMAGE})
  string(REPLACE "." ", " fixed_version "${VERSION}")
  foreach(want
      "FILEVERSION ${fixed_version}, 0, 0"
      "PRODUCTVERSION ${fixed_version}, 0, 0"
      "VALUE \"FileVersion\", \"${VERSION}\""
      "VALUE \"ProductVersion\", \"${VERSION}\""
      "VALUE \"ProductName\", \"Taluvo\""
      "VALUE \"OriginalFilename\", \"taluvo.dll\""
      "VALUE \"Comments\", \"Built on ${COMPILED} with SIT 2010\"")
    string(FIND "${rc}" "${want}" at)
    if(at EQUAL -1)
      fail("version resource lacks '${want}':\n${rc}")
    endif()
  endforeach()
  message(STATUS "${IMAGE}: 22 exports at ordinals 1-22, imports ${imports}, version resource ${VERSION}")

elseif(MODE STREQUAL "native")
  require_dynamic_exports("${TALUVO_HOST_INTERFACE}" "the host interface")
  read_symbols(prod ${IMAGE} OFF)
  check_standins(imported "")
  list(LENGTH TALUVO_HOST_INTERFACE n)
  message(STATUS "${IMAGE}: exports the ${n} functions of the host interface, all C names; "
                 "nothing of the stand-ins")

elseif(MODE STREQUAL "module")
  read_symbols(dyn ${IMAGE} ON)
  set(names ${TALUVO_HOST_INTERFACE} ${TALUVO_VXWORKS_GLOBALS})
  require_in("${names}" "${dyn_functions}" "functions not defined, not visible or not C names")
  require_in("${TALUVO_VXWORKS_KERNEL_CALLS}" "${dyn_undefined}"
             "does not leave the kernel calls to the kernel")
  read_symbols(prod ${IMAGE} OFF)
  check_standins(imported "${TALUVO_VXWORKS_KERNEL_CALLS}")
  list(LENGTH names n)
  list(LENGTH TALUVO_VXWORKS_KERNEL_CALLS n_kernel)
  message(STATUS "${IMAGE}: all ${n} global functions of the host interface, the model entries and "
                 "the layer visible; the ${n_kernel} kernel calls left to the kernel; nothing of the "
                 "stand-ins")

elseif(MODE STREQUAL "plugin")
  read_symbols(dyn ${IMAGE} ON)
  if(NOT "${dyn_names}" STREQUAL "mexFunction")
    fail("exports '${dyn_names}', not only mexFunction")
  endif()
  read_symbols(prod ${IMAGE} OFF)
  # The stand-ins' test side: the namespaces mxhost and sfrt_standin.
  check_standins(imported "REFUSE ^_ZN[KVr]*(6mxhost|12sfrt_standin)")
  list(LENGTH prod_undefined n_undefined)
  message(STATUS "${IMAGE}: exports only mexFunction; leaves ${imported} names to the desktop "
                 "environment's libraries (${n_undefined} undefined in all); nothing of the stand-ins")

else()
  message(FATAL_ERROR "MODE must be native, module, plugin, dll, fmu or fmu_dll")
endif()
