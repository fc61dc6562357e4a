# The model library of one model revision: an object library compiled once,
# the shared library the host loads (libtaluvo<suffix>.so) and a static
# library through which the tests reach the model's records directly.
function(taluvo_add_library rev suffix)
  file(GLOB model_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/model/*.cpp)
  file(GLOB target_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/target/*.cpp
       ${PROJECT_SOURCE_DIR}/target/${TALUVO_PLATFORM}/*.cpp)
  set(obj taluvo_obj${suffix})
  add_library(${obj} OBJECT ${model_sources} ${target_sources})
  target_include_directories(${obj} PUBLIC ${PROJECT_SOURCE_DIR}/model ${PROJECT_SOURCE_DIR}/target
                             ${PROJECT_SOURCE_DIR}/target/${TALUVO_PLATFORM})
  target_compile_definitions(${obj} PUBLIC TALUVO_REV=${rev})
  if(TALUVO_PLATFORM STREQUAL "vxworks")
    # A VxWorks loadable module: every global function is visible to the
    # host's loader, and the kernel's calls are left to the loader (the
    # kernel's headers: the stand-in's).
    target_compile_definitions(${obj} PUBLIC TALUVO_VXWORKS=1)
    target_link_libraries(${obj} PUBLIC vxworks_headers)
  else()
    set_target_properties(${obj} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  target_link_libraries(${obj} PUBLIC Threads::Threads)

  add_library(Taluvo${suffix} SHARED $<TARGET_OBJECTS:${obj}>)
  target_link_libraries(Taluvo${suffix} PRIVATE Threads::Threads)
  set_target_properties(Taluvo${suffix} PROPERTIES OUTPUT_NAME taluvo${suffix} PREFIX "lib")
  if(WIN32)
    # taluvo.dll: the 22 exports of the module-definition file and the
    # version resource.
    set_target_properties(Taluvo${suffix} PROPERTIES PREFIX "")
    foreach(f taluvo.def taluvo.rc)
      if(EXISTS ${PROJECT_SOURCE_DIR}/target/win32/${f})
        target_sources(Taluvo${suffix} PRIVATE ${PROJECT_SOURCE_DIR}/target/win32/${f})
      endif()
    endforeach()
  endif()

  # Programs linking the static library play the platform: on VxWorks
  # they load the kernel calls' stand-in beside the model.
  add_library(taluvo_static${suffix} STATIC $<TARGET_OBJECTS:${obj}>)
  target_link_libraries(taluvo_static${suffix} PUBLIC ${obj})
  if(TALUVO_PLATFORM STREQUAL "vxworks")
    target_link_libraries(taluvo_static${suffix} PUBLIC vxworks_standin)
  endif()
endfunction()
