# hmor_subsystem(NAME DEPS...): a static library of every .cpp in the current folder.
function(hmor_subsystem name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(hmor_${name} STATIC ${sources})
  target_include_directories(hmor_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(hmor_${name} PUBLIC ${ARGN})
endfunction()

# hmor_test_suite(NAME DEPS...): one GoogleTest program of every .cpp in tests/NAME.
function(hmor_test_suite name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE hmor_test_support ${ARGN} GTest::gmock)
  # The Windows tree is optimised for the program; the test programs' own code (fixtures and
  # expectations, not the libraries they test) need not be, and compiles a third faster so.
  if(WIN32)
    target_compile_options(test_${name} PRIVATE -Og)
  endif()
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
