# The model library of one model revision: an object library compiled once,
# the shared library the host loads (libtaluvo<suffix>.so) and a static
# library through which the tests reach the model's records directly.
function(taluvo_add_library rev suffix)
  file(GLOB model_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/model/*.cpp)
  file(GLOB target_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/target/*.cpp
       ${PROJECT_SOURCE_DIR}/target/${TALUVO_PLATFORM}/*.cpp)
  set(obj taluvo_obj${suffix})
  add_library(${obj} OBJECT ${model_sources} ${target_sources})
  target_include_directories(${obj} PUBLIC ${PROJECT_SOURCE_DIR}/model ${PROJECT_SOURCE_DIR}/target)
  target_compile_definitions(${obj} PUBLIC TALUVO_REV=${rev})
  set_target_properties(${obj} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  find_package(Threads REQUIRED)
  target_link_libraries(${obj} PUBLIC Threads::Threads)

  add_library(Taluvo${suffix} SHARED $<TARGET_OBJECTS:${obj}>)
  target_link_libraries(Taluvo${suffix} PRIVATE Threads::Threads)
  set_target_properties(Taluvo${suffix} PROPERTIES OUTPUT_NAME taluvo${suffix} PREFIX "lib")
  if(WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/target/win32/taluvo.def)
    target_sources(Taluvo${suffix} PRIVATE ${PROJECT_SOURCE_DIR}/target/win32/taluvo.def)
  endif()

  add_library(taluvo_static${suffix} STATIC $<TARGET_OBJECTS:${obj}>)
  target_link_libraries(taluvo_static${suffix} PUBLIC ${obj})
endfunction()
