# The model library: its sources, and how it is built at one model revision.

# The vessel control model: the frame with the model's one instance of
# its records and data, one unit per component, the To File writers and
# the numeric helpers. Everything but the frame is compiled with
# TALUVO_COMPONENT: it sees the record types only (taluvo_records.h), and
# the instance header taluvo.h refuses to be included there.
set(TALUVO_FRAME_SOURCES taluvo.cpp taluvo_data.cpp)
set(TALUVO_COMPONENT_SOURCES
  navigation.cpp operator_inputs.cpp dp_guidance.cpp dp_control.cpp path_following.cpp
  allocation.cpp vessel_interface.cpp linear_simulator.cpp
  to_file.cpp mat4_file.cpp
  rt_helpers.cpp rt_nonfinite.cpp svd.cpp)
list(TRANSFORM TALUVO_FRAME_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/model/)
list(TRANSFORM TALUVO_COMPONENT_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/model/)
set_source_files_properties(${TALUVO_COMPONENT_SOURCES} PROPERTIES COMPILE_DEFINITIONS TALUVO_COMPONENT)
set(TALUVO_MODEL_SOURCES ${TALUVO_FRAME_SOURCES} ${TALUVO_COMPONENT_SOURCES})

# The host interface, and its synchronisation layer on each platform (the
# Windows build calls the kernel directly; its DLL has its exports and
# version resource).
set(TALUVO_TARGET_SOURCES ni_modelframe.cpp ni_params.cpp ni_queries.cpp rt_sim.cpp)
list(TRANSFORM TALUVO_TARGET_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/target/)
set(TALUVO_PLATFORM_SOURCES_posix ${PROJECT_SOURCE_DIR}/target/posix/sit_sync_posix.cpp)
set(TALUVO_PLATFORM_SOURCES_vxworks ${PROJECT_SOURCE_DIR}/target/vxworks/sit_sync_vxworks.cpp)
set(TALUVO_PLATFORM_SOURCES_win32 "")
set(TALUVO_DLL_DEF ${PROJECT_SOURCE_DIR}/target/win32/taluvo.def)

# The compile date each platform's build reports to the host (build banner
# and build information) and, on Windows, in its version resource.
set(TALUVO_COMPILED_DATETIME_posix "Wed Apr 17 14:27:55 2013")
set(TALUVO_COMPILED_DATETIME_win32 "Wed Apr 17 14:27:55 2013")
set(TALUVO_COMPILED_DATETIME_vxworks "Wed Apr 17 14:28:19 2013")
set(TALUVO_COMPILED_DATETIME "${TALUVO_COMPILED_DATETIME_${TALUVO_PLATFORM}}")
set(TALUVO_DLL_RESOURCE ${PROJECT_SOURCE_DIR}/target/win32/taluvo.rc.in)

# The names a model revision goes by, from its version ("1.271"): its
# TALUVO_REV (1271), the suffix of its targets and files ("" for the
# product revision, else "_r1271") and the prefix of its tests ("" or
# "r1271.").
function(taluvo_revision_names version out_rev out_suffix out_prefix)
  string(REPLACE "." "" rev ${version})
  set(suffix "")
  set(prefix "")
  if(NOT version STREQUAL PROJECT_VERSION)
    set(suffix _r${rev})
    set(prefix r${rev}.)
  endif()
  set(${out_rev} ${rev} PARENT_SCOPE)
  set(${out_suffix} "${suffix}" PARENT_SCOPE)
  set(${out_prefix} "${prefix}" PARENT_SCOPE)
endfunction()

# The model library at the revision of one version: an object library
# compiled once, the shared library the host loads (libtaluvo<suffix>.so)
# and a static library through which the tests reach the model's records
# directly. The shared library carries the version in its property
# TALUVO_VERSION.
function(taluvo_add_library version)
  taluvo_revision_names(${version} rev suffix prefix)
  set(obj taluvo_obj${suffix})
  add_library(${obj} OBJECT ${TALUVO_MODEL_SOURCES} ${TALUVO_TARGET_SOURCES}
              ${TALUVO_PLATFORM_SOURCES_${TALUVO_PLATFORM}})
  target_include_directories(${obj} PUBLIC ${PROJECT_SOURCE_DIR}/model ${PROJECT_SOURCE_DIR}/target
                             ${PROJECT_SOURCE_DIR}/target/${TALUVO_PLATFORM})
  target_compile_definitions(${obj} PUBLIC TALUVO_REV=${rev} TALUVO_VERSION="${version}"
                             SIT_COMPILED_DATETIME="${TALUVO_COMPILED_DATETIME}")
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
  set_target_properties(Taluvo${suffix} PROPERTIES OUTPUT_NAME taluvo${suffix} PREFIX "lib"
                        TALUVO_VERSION ${version})
  if(WIN32)
    # taluvo.dll: the 22 exports of the module-definition file and the
    # version resource of the revision.
    string(REPLACE "." ";" parts ${version})
    list(GET parts 0 TALUVO_VERSION_MAJOR)
    list(GET parts 1 TALUVO_VERSION_MINOR)
    set(TALUVO_VERSION ${version})
    set(resource ${PROJECT_BINARY_DIR}/taluvo${suffix}.rc)
    configure_file(${TALUVO_DLL_RESOURCE} ${resource} @ONLY)
    set_target_properties(Taluvo${suffix} PROPERTIES PREFIX "")
    target_sources(Taluvo${suffix} PRIVATE ${TALUVO_DLL_DEF} ${resource})
  endif()

  # Programs linking the static library play the platform: on VxWorks
  # they load the kernel calls' stand-in beside the model.
  add_library(taluvo_static${suffix} STATIC $<TARGET_OBJECTS:${obj}>)
  target_link_libraries(taluvo_static${suffix} PUBLIC ${obj})
  if(TALUVO_PLATFORM STREQUAL "vxworks")
    target_link_libraries(taluvo_static${suffix} PUBLIC vxworks_standin)
  endif()
endfunction()
