# Every program of the build is listed by name in its CMakeLists.txt. A
# source that looks like a program (a test, benchmark or fuzz target) but
# is in no list would never be built or run: the configuration stops.
#   taluvo_require_listed(<what> <glob> <name>...)
# <name> is a file name without its extension.
function(taluvo_require_listed what pattern)
  file(GLOB found CONFIGURE_DEPENDS ${pattern})
  foreach(file ${found})
    get_filename_component(name ${file} NAME_WE)
    if(NOT name IN_LIST ARGN)
      message(FATAL_ERROR "${file}: a ${what} listed nowhere in the build (${CMAKE_CURRENT_LIST_FILE})")
    endif()
  endforeach()
endfunction()
