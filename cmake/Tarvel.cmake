# Shared helpers for the project's targets.

set(TARVEL_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# A package library built from every source below src/ (so adding a file needs no CMake edit).
function(tarvel_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A package with no sources yet still gives its include path and dependencies.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ARG_DIR})
  target_compile_options(${name} PRIVATE ${TARVEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test executable per package, built from every source below tests/.
# Test suites whose name ends in "FixedPorts" use the well-known ports (controller 9188,
# mixed 7897, DNS 53) and run one at a time; every other test picks free ports and runs in parallel.
function(tarvel_add_tests name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT TARVEL_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${ARG_DIR})
  target_compile_options(${name} PRIVATE ${TARVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tarvel_test_main GTest::gtest GTest::gmock)
  # The stand-ins are built before the tests that run them; tests find them through
  # TARVEL_TOOLS_DIR (set by CTest) or, when run by hand, the build's own folder.
  target_compile_definitions(${name} PRIVATE TARVEL_TOOLS_DIR_DEFAULT="${CMAKE_BINARY_DIR}/tools/bin"
    TARVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} tarvel_tools)
  set(env "QT_QPA_PLATFORM=offscreen;TARVEL_TOOLS_DIR=${CMAKE_BINARY_DIR}/tools/bin")
  include(GoogleTest)
  gtest_discover_tests(${name}
    TEST_FILTER "*FixedPorts*"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" RESOURCE_LOCK "fixed_ports" TIMEOUT 300)
  gtest_discover_tests(${name}
    TEST_FILTER "-*FixedPorts*"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
