# Helpers shared by every folder's CMakeLists.txt.

# kelvad_library(<name> SOURCES ... DEPS ...): the one library of a folder.
function(kelvad_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Test programs are compiled for build speed: GoogleTest's macros make large
# functions that took most of the build when optimised (under the sanitizers
# a test file took twice as long at -O1 as at -O0), while the code under
# test, in the libraries, keeps the configuration's optimisation.
function(kelvad_test_compile_options name)
  target_compile_options(${name} PRIVATE -O0)
endfunction()

# Parsing GoogleTest's and GoogleMock's headers was a large share of every test
# file's build: the test programs share one precompiled copy of them. Their
# compile options match the copy's, which the compiler checks (-Winvalid-pch
# says when it would not use it).
function(kelvad_test_precompiled_headers name)
  if(NOT TARGET kelvad_test_pch)
    set(source ${PROJECT_BINARY_DIR}/kelvad_test_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "")
    endif()
    add_library(kelvad_test_pch OBJECT ${source})
    target_link_libraries(kelvad_test_pch PRIVATE GTest::gmock GTest::gtest)
    kelvad_test_compile_options(kelvad_test_pch)
    target_precompile_headers(kelvad_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM kelvad_test_pch)
  target_compile_options(${name} PRIVATE -Winvalid-pch)
endfunction()

# kelvad_test(<name> SOURCES ... DEPS ... [LABELS ...]): one GoogleTest program,
# registered as one CTest test so that the cross build under qemu starts it once.
function(kelvad_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(KELVAD_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  kelvad_test_compile_options(${name})
  kelvad_test_precompiled_headers(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "unit;${ARG_LABELS}" TIMEOUT 600)
endfunction()

# kelvad_e2e_test(<name> SOURCES ... DEPS ...): a whole-daemon test; it starts the
# built kelvad. The board's cross build registers only the scenarios that
# KELVAD_BOARD_SCENARIOS names for the program (the name, then a GoogleTest
# filter); the harness runs its daemon under the emulator there.
function(kelvad_e2e_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(KELVAD_FUZZ OR NOT KELVAD_E2E)
    return()
  endif()
  set(filter)
  if(CMAKE_CROSSCOMPILING)
    list(FIND KELVAD_BOARD_SCENARIOS ${name} at)
    if(at EQUAL -1)
      return()
    endif()
    math(EXPR at "${at} + 1")
    list(GET KELVAD_BOARD_SCENARIOS ${at} scenarios)
    set(filter --gtest_filter=${scenarios})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KELVAD_BINARY="$<TARGET_FILE:kelvad>"
    KELVAD_BOARD_CLI="$<TARGET_FILE:kelvad-board>")
  add_dependencies(${name} kelvad kelvad-board)
  kelvad_test_compile_options(${name})
  kelvad_test_precompiled_headers(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${filter})
  set_tests_properties(${name} PROPERTIES LABELS "e2e" TIMEOUT 600)
endfunction()

# kelvad_fuzz_target(<name> SOURCES ... DEPS ... [SECONDS n] [CORPUS dir]): a
# libFuzzer program, built only in the fuzz configuration and run for a bounded
# time as a test. CORPUS names a folder of seed inputs; the run works on a copy
# in the build folder, so what it adds never lands in the sources.
set(KELVAD_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs in the test suite")
if(KELVAD_FUZZ)
  # The fuzz configuration builds this target alone: the daemon and the tools
  # are built and tested by the other configurations.
  add_custom_target(kelvad_fuzz_targets)
endif()
function(kelvad_fuzz_target name)
  cmake_parse_arguments(ARG "" "SECONDS;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT KELVAD_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS ${KELVAD_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(kelvad_fuzz_targets ${name})
  set(corpus)
  if(ARG_CORPUS)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(COPY ${ARG_CORPUS}/ DESTINATION ${corpus})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${corpus} -max_total_time=${ARG_SECONDS} -rss_limit_mb=1024 -print_final_stats=0)
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 900)
endfunction()
