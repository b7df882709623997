# Helpers that keep every folder's CMakeLists short and alike.

# zorvex_library(NAME SOURCES a.cpp ... [DEPS lib ...] [PRIVATE_DEPS lib ...])
# A static library whose public include directory is the calling folder.
function(zorvex_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# zorvex_test(NAME SOURCES a_test.cpp ... DEPS lib ...)
# One GoogleTest program; each test case becomes one CTest test.
function(zorvex_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # The tests' environment travels as a launcher ("env A=1 B=2 test"): a list in
  # gtest_discover_tests' PROPERTIES ENVIRONMENT loses all but its first entry.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;ZORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZORVEX_BINARY_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# zorvex_bench(NAME SOURCES a_bench.cpp ... DEPS lib ...)
function(zorvex_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  add_dependencies(benchmarks ${name})
endfunction()

# zorvex_fuzz(NAME SOURCES a_fuzz.cpp ... DEPS lib ...)
function(zorvex_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()
