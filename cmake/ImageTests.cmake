# Checks of the built products (cmake/CheckImage.cmake): what each one
# defines, what it leaves to its platform, and that nothing of the
# stand-ins (standins/) is in it or named by it. Included at the end of the
# top-level CMakeLists.txt, when every product and stand-in is declared.
set(check_image ${PROJECT_SOURCE_DIR}/cmake/CheckImage.cmake)

get_property(standin_targets GLOBAL PROPERTY TALUVO_STANDINS)
set(standin_files "")
foreach(t ${standin_targets})
  list(APPEND standin_files $<TARGET_FILE:${t}>)
endforeach()
list(JOIN standin_files "," standin_files)
set(elf_check -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} "-DSTANDINS=${standin_files}")

# The model library of each revision.
if(WIN32)
  find_program(TALUVO_WINDRES NAMES ${CMAKE_RC_COMPILER} ${TALUVO_CROSS_TRIPLE}-windres windres)
endif()
foreach(version ${TALUVO_BUILT_VERSIONS})
  taluvo_revision_names(${version} rev suffix prefix)
  set(lib Taluvo${suffix})
  if(WIN32)
    add_test(NAME image.taluvo${suffix}.dll
             COMMAND ${CMAKE_COMMAND} -DMODE=dll -DIMAGE=$<TARGET_FILE:${lib}> -DDEF=${TALUVO_DLL_DEF}
                     -DVERSION=${version} "-DCOMPILED=${TALUVO_COMPILED_DATETIME}"
                     -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDRES=${TALUVO_WINDRES}
                     -P ${check_image})
  else()
    if(TALUVO_PLATFORM STREQUAL "vxworks")
      set(mode module)
    else()
      set(mode native)
    endif()
    add_test(NAME image.libtaluvo${suffix}.so
             COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DIMAGE=$<TARGET_FILE:${lib}> ${elf_check}
                     -P ${check_image})
  endif()
endforeach()

# The chart S-function, and its Octave build with the stand-ins it names.
if(TARGET Taluvo_sfun)
  add_test(NAME image.Taluvo_sfun.so
           COMMAND ${CMAKE_COMMAND} -DMODE=plugin -DIMAGE=$<TARGET_FILE:Taluvo_sfun> ${elf_check}
                   -P ${check_image})
endif()
if(TARGET Taluvo_sfun_octave)
  get_target_property(mex Taluvo_sfun_octave TALUVO_IMAGE)
  get_target_property(needed_targets Taluvo_sfun_octave TALUVO_NEEDED)
  set(needed "")
  foreach(t ${needed_targets})
    list(APPEND needed $<TARGET_FILE_NAME:${t}>)
  endforeach()
  list(JOIN needed "," needed)
  add_test(NAME image.Taluvo_sfun.mex
           COMMAND ${CMAKE_COMMAND} -DMODE=plugin -DIMAGE=${mex} ${elf_check} "-DNEEDED=${needed}"
                   -P ${check_image})
endif()

# The co-simulation unit's library, as Taluvo.fmu carries it.
if(TARGET Taluvo_fmu)
  if(WIN32)
    add_test(NAME image.Taluvo.fmu.dll
             COMMAND ${CMAKE_COMMAND} -DMODE=fmu_dll -DIMAGE=$<TARGET_FILE:Taluvo_fmu>
                     -DOBJDUMP=${CMAKE_OBJDUMP} -P ${check_image})
  else()
    add_test(NAME image.Taluvo.fmu.so
             COMMAND ${CMAKE_COMMAND} -DMODE=fmu -DIMAGE=$<TARGET_FILE:Taluvo_fmu> ${elf_check}
                     -P ${check_image})
  endif()
endif()
