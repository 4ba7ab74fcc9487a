# Helpers shared by every folder's CMakeLists.txt.

# kelvad_library(<name> SOURCES ... DEPS ...): the one library of a folder.
function(kelvad_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kelvad_unity(${name})
endfunction()

# Unity builds: a target's sources are compiled in batches, each batch one
# translation unit, so the headers every file of a folder includes are parsed
# once a batch instead of once a file. That halves a fresh build, but a change
# to one file recompiles its batch: scripts/build.sh turns it on for CI's
# fresh builds only.
option(KELVAD_UNITY "Compile sources in batches (unity builds)" OFF)
set(KELVAD_UNITY_BATCH 8 CACHE STRING "Sources in one unity batch")
function(kelvad_unity target)
  if(KELVAD_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELVAD_UNITY_BATCH})
  endif()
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

# kelvad_test(<name> SOURCES ... DEPS ... [LABELS ...] [GROUP <program>]): one
# GoogleTest program, registered as one CTest test so that the cross build
# under qemu starts it once.
#
# With GROUP, the sources join one program shared by the folder's tests
# (compiled in unity batches, linked once), and <name>
# stays a CTest test of its own that runs only the test suites its sources
# define. A suite may belong to one test of a group only.
function(kelvad_test name)
  cmake_parse_arguments(ARG "" "GROUP" "SOURCES;DEPS;LABELS" ${ARGN})
  if(KELVAD_FUZZ)
    return()
  endif()
  if(ARG_GROUP)
    kelvad_test_join_group(${ARG_GROUP} ${name} "${ARG_SOURCES}" "${ARG_DEPS}" "unit;${ARG_LABELS}")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  kelvad_test_compile_options(${name})
  kelvad_test_precompiled_headers(${name})
  kelvad_unity(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "unit;${ARG_LABELS}" TIMEOUT 600)
endfunction()

# The test suites a test source defines, as a GoogleTest filter that also
# takes their parameterised and typed instances.
function(kelvad_test_suites out_suites)
  set(suites)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    file(STRINGS ${path} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*[A-Za-z0-9_]+[ \t]*,")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out_suites} ${suites} PARENT_SCOPE)
endfunction()

# kelvad_test_join_group(<program> <name> <sources> <deps> <labels> [<filter>]):
# adds a test's sources to the folder's shared program, made by the first test
# that joins, and registers <name> as the suites those sources define (or as
# <filter>, when given).
function(kelvad_test_join_group group name sources deps labels)
  set(only ${ARGN})  # a filter of its own, in place of the sources' suites
  if(NOT TARGET ${group})
    add_executable(${group})
    target_link_libraries(${group} PRIVATE GTest::gmock GTest::gtest_main)
    kelvad_test_compile_options(${group})
    kelvad_test_precompiled_headers(${group})
    kelvad_unity(${group})
  endif()
  target_sources(${group} PRIVATE ${sources})
  target_link_libraries(${group} PRIVATE ${deps})
  kelvad_test_suites(suites ${sources})
  if(NOT suites)
    message(FATAL_ERROR "kelvad_test(${name}): no test suite found in ${sources}")
  endif()
  set(filter)
  foreach(suite IN LISTS suites)
    get_property(owner GLOBAL PROPERTY KELVAD_TEST_GROUP_${group}_${suite})
    if(owner)
      message(FATAL_ERROR "kelvad_test(${name}): suite ${suite} is also ${owner}'s in ${group}; rename one")
    endif()
    set_property(GLOBAL PROPERTY KELVAD_TEST_GROUP_${group}_${suite} ${name})
    list(APPEND filter "${suite}.*" "${suite}/*" "*/${suite}.*" "*/${suite}/*")
  endforeach()
  list(JOIN filter ":" filter)
  if(only)
    set(filter "${only}")
  endif()
  add_test(NAME ${name} COMMAND ${group} --gtest_brief=1 "--gtest_filter=${filter}")
  # A filter that matched nothing would pass silently.
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
                       FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
endfunction()

# kelvad_e2e_test(<name> SOURCES ... DEPS ... [GROUP <program>]): a whole-daemon
# test; it starts the built kelvad. GROUP as for kelvad_test: the sources join
# one shared program (they then may not share names in anonymous namespaces,
# since a unity batch compiles several of them as one unit). The board's cross
# build registers only the scenarios that KELVAD_BOARD_SCENARIOS names for the
# test (the name, then a GoogleTest filter); the harness runs its daemon under
# the emulator there.
function(kelvad_e2e_test name)
  cmake_parse_arguments(ARG "" "GROUP" "SOURCES;DEPS" ${ARGN})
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
    list(GET KELVAD_BOARD_SCENARIOS ${at} filter)
  endif()
  if(ARG_GROUP)
    set(program ${ARG_GROUP})
    set(new_program FALSE)
    if(NOT TARGET ${program})
      set(new_program TRUE)
    endif()
    kelvad_test_join_group(${program} ${name} "${ARG_SOURCES}" "${ARG_DEPS}" "e2e" "${filter}")
    if(NOT new_program)
      return()
    endif()
  else()
    set(program ${name})
    add_executable(${program} ${ARG_SOURCES})
    target_link_libraries(${program} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    kelvad_test_compile_options(${program})
    kelvad_test_precompiled_headers(${program})
    if(filter)
      set(filter "--gtest_filter=${filter}")
    endif()
    add_test(NAME ${name} COMMAND ${program} --gtest_brief=1 ${filter})
    set_tests_properties(${name} PROPERTIES LABELS "e2e" TIMEOUT 600)
  endif()
  target_compile_definitions(${program} PRIVATE
    KELVAD_BINARY="$<TARGET_FILE:kelvad>"
    KELVAD_BOARD_CLI="$<TARGET_FILE:kelvad-board>")
  add_dependencies(${program} kelvad kelvad-board)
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
