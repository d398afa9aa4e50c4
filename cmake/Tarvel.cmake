# Shared helpers for the project's targets.

include(${CMAKE_CURRENT_LIST_DIR}/TarvelSuiteTests.cmake)

set(TARVEL_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# Precompiled headers: the heavy, stable outside headers (Qt, QCoro, nlohmann_json, GoogleTest) are
# parsed once per target instead of once per source. Each set is a header under cmake/pch/, given
# only to a target whose include paths have it: `tarvel_precompile(App qt json coro qml quick)`.
#
# A header set is precompiled only for a target of several translation units: each precompiled
# header is some 165 MB on disk in the sanitizer build (twenty of them were most of the build's
# size), and it saves processor time only where it is read more than a few times.
set(TARVEL_PCH_MIN_UNITS 4 CACHE STRING "Fewest translation units for which a target gets a precompiled header")
function(tarvel_precompile target)
  get_target_property(target_sources ${target} SOURCES)
  list(FILTER target_sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH target_sources units)
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity)
    math(EXPR units "(${units} + ${TARVEL_UNITY_BATCH_SIZE} - 1) / ${TARVEL_UNITY_BATCH_SIZE}")
  endif()
  if(units LESS TARVEL_PCH_MIN_UNITS)
    return()
  endif()
  set(headers)
  foreach(set IN LISTS ARGN)
    list(APPEND headers ${PROJECT_SOURCE_DIR}/cmake/pch/${set}.h)
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# QML compiled ahead to C++ makes a window start sooner. The sanitizer build, which runs the tests,
# keeps the QML files as they are in the resources instead (the engine compiles them as it loads
# them): compiling every view again under the sanitizers costs more than any test gains from it.
if(TARVEL_SANITIZE)
  set(tarvel_cachegen_default OFF)
else()
  set(tarvel_cachegen_default ON)
endif()
option(TARVEL_QML_CACHEGEN "Compile the QML modules ahead of time" ${tarvel_cachegen_default})
# Given to every qt_add_qml_module and qt_target_qml_sources call.
if(TARVEL_QML_CACHEGEN)
  set(TARVEL_QML_NO_CACHEGEN)
else()
  set(TARVEL_QML_NO_CACHEGEN NO_CACHEGEN)
endif()

# Unity builds: a large target's sources are compiled a few at a time in one translation unit, so
# the templates they share are instantiated and generated once per batch. Names in a source's
# anonymous namespace must then be unique within its batch: a clash fails the build at once (the
# batches are made in the sources' sorted order, the same on every machine). A few test sources
# that share helpers of one name stay out of the batches (see app/CMakeLists.txt).
option(TARVEL_UNITY_BUILD "Compile the large targets in batches of sources" ON)
set(TARVEL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
function(tarvel_unity target)
  if(TARVEL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVEL_UNITY_BATCH_SIZE})
    # Included into a batch, a source reads to GCC as a header, whose coroutine frames then
    # "use a type with no linkage" from the source's anonymous namespace: true and harmless.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# A package library built from every source below src/ (so adding a file needs no CMake edit).
function(tarvel_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PCH" ${ARGN})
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
  tarvel_unity(${name})
  if(ARG_PCH)
    tarvel_precompile(${name} ${ARG_PCH})
  endif()
endfunction()

# One test executable per package, built from every source below tests/.
# Test suites whose name ends in "FixedPorts" use the well-known ports (controller 9188,
# mixed 7897, DNS 53) and run one at a time; every other test picks free ports and runs in parallel.
function(tarvel_add_tests name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PCH" ${ARGN})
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
  tarvel_unity(${name})
  tarvel_precompile(${name} ${ARG_PCH} test)
  # The stand-ins are built before the tests that run them; tests find them through
  # TARVEL_TOOLS_DIR (set by CTest) or, when run by hand, the build's own folder.
  target_compile_definitions(${name} PRIVATE TARVEL_TOOLS_DIR_DEFAULT="${CMAKE_BINARY_DIR}/tools/bin"
    TARVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} tarvel_tools)
  set(env "QT_QPA_PLATFORM=offscreen;TARVEL_TOOLS_DIR=${CMAKE_BINARY_DIR}/tools/bin")
  include(GoogleTest)
  # A fixed-port test may take minutes: one session row waits out the emergency tunnel's two-minute
  # recovery probe.
  gtest_discover_tests(${name}
    TEST_FILTER "*FixedPorts*"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" RESOURCE_LOCK "fixed_ports" TIMEOUT 600)
  # Every other test runs in its suite's process (see cmake/TarvelSuiteTests.cmake).
  tarvel_discover_suites(${name} EXCLUDE "FixedPorts" ENVIRONMENT "${env}" TIMEOUT 1200)
endfunction()
