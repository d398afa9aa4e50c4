# Run by CTest (through the include file that tarvel_discover_suites writes): lists the
# executable's tests and writes one add_test for each suite into tarvel_suite_file.

execute_process(
  COMMAND ${tarvel_suite_executable} --gtest_list_tests
  WORKING_DIRECTORY ${tarvel_suite_working_dir}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_status
  TIMEOUT 120)
if(NOT listing_status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${tarvel_suite_executable} failed (${listing_status}):\n${listing}\n${listing_errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(batch "")
# One CTest test for a batch of suites, run in one process: <suites> joined by ":" names it, so that
# `ctest -R <Suite>` still finds a suite's test.
function(tarvel_suite_test suites cost)
  list(JOIN suites ":" name)
  list(TRANSFORM suites APPEND ".*" OUTPUT_VARIABLE patterns)
  list(JOIN patterns ":" filter)
  list(JOIN suites "+" report)
  string(REPLACE "/" "_" report "${report}")
  string(APPEND content
    "add_test([==[${name}]==] [==[${tarvel_suite_executable}]==] [==[--gtest_filter=${filter}]==] "
    "[==[--gtest_output=xml:${tarvel_suite_results}/${report}.xml]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${tarvel_suite_working_dir}]==] "
    "COST ${cost} TIMEOUT ${tarvel_suite_timeout} ENVIRONMENT [==[${tarvel_suite_environment}]==])\n")
  set(content "${content}" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends with a dot; a typed suite adds a comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    if(tarvel_suite_exclude AND suite MATCHES "${tarvel_suite_exclude}")
      continue()
    endif()
    # (Run by CTest, where no policy enables if(IN_LIST).)
    list(FIND tarvel_suite_long "${suite}" long)
    if(NOT long EQUAL -1)
      tarvel_suite_test("${suite}" 1000)
      continue()
    endif()
    list(APPEND batch ${suite})
    list(LENGTH batch size)
    if(size EQUAL tarvel_suite_batch)
      tarvel_suite_test("${batch}" 1)
      set(batch "")
    endif()
  endif()
endforeach()
if(batch)
  tarvel_suite_test("${batch}" 1)
endif()
file(WRITE ${tarvel_suite_file} "${content}")
