# Run by ctest: compiles one source as the build compiles a component of
# the model (syntax only) and checks the compiler's verdict.
#   -DCXX=<compiler> -DFLAGS=<list> -DSOURCE=<file>
#   -DEXPECT=accepted                 the source compiles
#   -DEXPECT=refused -DREFUSAL=<re>   it does not, with a diagnostic matching <re>
# The compiler's output is shown either way, so the log holds its refusal.
execute_process(COMMAND ${CXX} ${FLAGS} -fsyntax-only ${SOURCE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${CXX} -fsyntax-only ${SOURCE}: exit status ${status}\n${out}${err}")
if(EXPECT STREQUAL "accepted")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the compiler refused ${SOURCE}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(status EQUAL 0)
    message(FATAL_ERROR "the compiler accepted ${SOURCE}")
  endif()
  if(NOT err MATCHES "${REFUSAL}")
    message(FATAL_ERROR "the compiler refused ${SOURCE}, but not with \"${REFUSAL}\"")
  endif()
else()
  message(FATAL_ERROR "EXPECT is accepted or refused")
endif()
