# Registers a test executable's GoogleTest suites with CTest, a few short suites or one long suite
# to each CTest test.
#
# Starting a sanitized test executable costs seconds of processor time (its loader applies millions
# of relocations and the sanitizers register every global): a process for every test made that the
# larger part of the suite's cost. The tests of one suite always share a process, as GoogleTest runs
# them by itself.
#
# Each process writes its GoogleTest XML report under <build>/gtest-results/<target>/, which
# scripts/check_skips.sh reads for tests that skipped or were disabled. The list of suites is read
# when CTest runs (the executable may be newer than the configure), as gtest_discover_tests does.

# Short suites run a few to a process: the start, not the tests, was most of what a short suite
# cost. A long suite runs alone.
set(TARVEL_SUITE_BATCH 4 CACHE STRING "Short GoogleTest suites run in one process")

set(TARVEL_SUITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TarvelAddSuites.cmake)

# Suites that take minutes: they start first, so that the parallel pass does not end on one of them
# alone (a fresh clone has no timings of an earlier run for CTest to order by).
set(TARVEL_LONG_SUITES StoreCrash MacosEngineEndToEnd HomeScreenTest ShellViews SettingsScene BypassPage
  CoreUpdaterTest LayoutCheckEnglish LayoutCheckRussian TabOrder)

# tarvel_discover_suites(<target> EXCLUDE <regex> ENVIRONMENT <list> TIMEOUT <seconds>)
function(tarvel_discover_suites target)
  cmake_parse_arguments(ARG "" "EXCLUDE;TIMEOUT" "ENVIRONMENT" ${ARGN})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(results ${CMAKE_BINARY_DIR}/gtest-results/${target})
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(tarvel_suite_executable [==[$<TARGET_FILE:${target}>]==])
set(tarvel_suite_file [==[${suites_file}]==])
if(EXISTS \"\${tarvel_suite_executable}\")
  if(NOT EXISTS \"\${tarvel_suite_file}\" OR
     NOT \"\${tarvel_suite_file}\" IS_NEWER_THAN \"\${tarvel_suite_executable}\" OR
     NOT \"\${tarvel_suite_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(tarvel_suite_exclude [==[${ARG_EXCLUDE}]==])
    set(tarvel_suite_environment [==[${ARG_ENVIRONMENT}]==])
    set(tarvel_suite_timeout [==[${ARG_TIMEOUT}]==])
    set(tarvel_suite_long [==[${TARVEL_LONG_SUITES}]==])
    set(tarvel_suite_batch [==[${TARVEL_SUITE_BATCH}]==])
    set(tarvel_suite_results [==[${results}]==])
    set(tarvel_suite_working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    include([==[${TARVEL_SUITE_SCRIPT}]==])
  endif()
  include(\"\${tarvel_suite_file}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
