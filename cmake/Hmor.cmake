# The standard headers most files include, precompiled: once for hmor_platform, whose libraries
# (the emulation's, the test server) reuse them, and once with fmt for hmor_core, whose every
# other library reuses them (a library reuses precompiled headers built with its own flags).
set(HMOR_STD_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <vector>)

# hmor_library_headers(TARGET BASE [HEADERS...]): TARGET compiles with BASE's precompiled headers
# (TARGET BASE HEADERS... precompiles them). Not for the Windows program's libraries: the
# optimiser may order a unit's code otherwise with them, and the program ships as it was built.
function(hmor_library_headers target base)
  if(WIN32)
    return()
  endif()
  if(target STREQUAL base)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  else()
    target_precompile_headers(${target} REUSE_FROM ${base})
  endif()
endfunction()

# hmor_subsystem(NAME DEPS...): a static library of every .cpp in the current folder.
function(hmor_subsystem name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(hmor_${name} STATIC ${sources})
  target_include_directories(hmor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(hmor_${name} PUBLIC ${ARGN})
  hmor_library_headers(hmor_${name} hmor_core ${HMOR_STD_HEADERS} <fmt/format.h>)
endfunction()

# hmor_test_suite(NAME DEPS...): one GoogleTest program of every .cpp in tests/NAME.
function(hmor_test_suite name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  # Fixtures that more than one program links come from a library of their own, compiled once.
  if(sources AND HMOR_SHARED_TEST_SOURCES)
    list(REMOVE_ITEM sources ${HMOR_SHARED_TEST_SOURCES})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE hmor_test_support ${ARGN} GTest::gmock)
  # The sources are compiled in batches of up to 16 files, each batch one translation unit: the
  # templates that every test file instantiates (GoogleTest's, the standard library's, JSON's)
  # are compiled once a batch instead of once a file, which more than halves the test programs'
  # compile time. A file's own names (anonymous namespace, static) must therefore differ from
  # those of every other file of its program (a batch takes whichever files come next);
  # tests/CMakeLists.txt lists the files compiled alone. The common headers come precompiled,
  # once for all test programs.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ${HMOR_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 16)
  target_precompile_headers(test_${name} REUSE_FROM hmor_test_support)
  # The test programs' own code is compiled with the libraries' optimisation level: GCC lets an
  # optimised caller keep values in registers that its own copy of an inline function leaves
  # alone, and the linker may keep another file's copy, built otherwise, that does not.
  # The Windows programs list their cases when CTest runs them (under Wine), not at build time.
  if(CMAKE_CROSSCOMPILING)
    set(discovery DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 ${discovery}
    PROPERTIES ENVIRONMENT "HMOR_SOURCE_DIR=${HMOR_TEST_SOURCE_DIR}" TIMEOUT ${HMOR_TEST_TIMEOUT})
endfunction()

# hmor_benchmark(FILE DEPS...): one Google Benchmark program.
function(hmor_benchmark file)
  get_filename_component(stem ${file} NAME_WE)
  add_executable(${stem} ${file})
  target_link_libraries(${stem} PRIVATE ${ARGN} benchmark::benchmark)
endfunction()
