# velstra_discover_runs, on its own so that a small project (the test
# harness's self-test, scripts/selftest-harness.sh) makes its runs with the
# same code as the suite.
set(_VELSTRA_TEST_RUNS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VelstraTestRuns.cmake)

# velstra_discover_runs(target [SUFFIX s] [FILTER pattern] [ENVIRONMENT ...] [LABELS ...])
# The program's cases become CTest tests of up to VELSTRA_CASES_PER_RUN
# cases each, listed when CTest starts (cmake/VelstraTestRuns.cmake says how
# they are grouped and named). FILTER keeps the cases whose "Suite.Case"
# matches it; SUFFIX ends the runs' names.
set(VELSTRA_CASES_PER_RUN 8 CACHE STRING "Test cases per CTest test (one process runs them in turn)")
function(velstra_discover_runs target)
  cmake_parse_arguments(A "" "SUFFIX;FILTER" "ENVIRONMENT;LABELS" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}${A_SUFFIX}")
  file(GENERATE OUTPUT "${base}_runs.cmake" CONTENT
"set(VELSTRA_CMAKE_COMMAND [==[${CMAKE_COMMAND}]==])
include([==[${_VELSTRA_TEST_RUNS_SCRIPT}]==])
velstra_test_runs(EXE [==[$<TARGET_FILE:${target}>]==] NAME [==[${target}]==] SUFFIX [==[${A_SUFFIX}]==]
  FILTER [==[${A_FILTER}]==] LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.txt]==]
  WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==] RESULTS [==[${CMAKE_BINARY_DIR}/test-results]==]
  PER_RUN [==[${VELSTRA_CASES_PER_RUN}]==] ENVIRONMENT [==[${A_ENVIRONMENT}]==] LABELS [==[${A_LABELS}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_runs.cmake")
endfunction()
