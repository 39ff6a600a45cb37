# Test helpers: every test program is a GoogleTest binary registered with CTest
# under one of the labels unit, integration, gui or realtime. A unit test runs
# in its own process only; a test that boots a machine daemon is integration.
# A real-time test runs alone (RUN_SERIAL), so that no other test loads the
# CPUs under its timing.
if(TAVRA_TESTS)
  enable_testing()
endif()

# tavra_test_folder(dir): a folder of tests and benchmarks, with what only
# they use (fixtures, probe programs, test devices), is part of the build when
# tests, benchmarks or fuzz targets are built; nothing inside it asks again.
macro(tavra_test_folder dir)
  if(TAVRA_TESTS OR TAVRA_BENCHMARKS OR TAVRA_FUZZ)
    add_subdirectory(${dir})
  endif()
endmacro()

set(TAVRA_TEST_LABELS unit integration gui realtime)
# A tree can build the tests of some labels only: CI's debug tree leaves the
# unit tests to its AddressSanitizer tree, which runs every one of them.
set(TAVRA_BUILT_TEST_LABELS "${TAVRA_TEST_LABELS}" CACHE STRING "The labels whose tests this tree builds")
# ... and leave out named tests: CI's debug tree those that its
# AddressSanitizer tree builds and runs.
set(TAVRA_EXCLUDED_TESTS "" CACHE STRING "Tests this tree does not build")
# Linking one of these means booting (or reaching) a machine daemon.
set(TAVRA_MACHINE_TEST_LIBS machine_api machine_testing program_fixture device_fixture)

# Most of a test file's compile time is parsing headers, GoogleTest's above
# all. In CI's clean trees (TAVRA_UNITY_BUILD) a test program's files compile
# in batches of eight, as the large libraries' do, so their file-local names
# stay distinct too; with TAVRA_PRECOMPILED_HEADERS every batch reuses one
# header of GoogleTest's, precompiled once for the tree. A program's own
# definitions (-D) do not reach into those headers and a tree's options are
# the same for every program, so the header fits each; where it did not, the
# compiler would parse the headers itself.
if(TAVRA_TESTS AND TAVRA_PRECOMPILED_HEADERS)
  file(WRITE ${CMAKE_BINARY_DIR}/tavra_test_headers.cpp "int main() { return 0; }\n")
  add_executable(tavra_test_headers EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/tavra_test_headers.cpp)
  target_link_libraries(tavra_test_headers PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(tavra_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

# tavra_add_test(NAME name LABEL label SOURCES ... [LIBS ...] [TIMEOUT seconds]
#                [KERNEL_MODES mode ...] [PARTS n])
# KERNEL_MODES makes a kernel test program run once per mode
# (Platform/Kernel/Tests/KernelTestMode.h: Deterministic, MultiCpu,
# RealTime), compiled once: each run is CTest's test <name without its
# "Test"><mode>Test, labelled realtime on the real-time clock and with LABEL
# otherwise, and each run's name is also a target that builds the program,
# as every other test's name is.
# PARTS splits each run into n CTest tests that run side by side, each with
# GoogleTest's shard variables: <name without "Test">Part<i>Test (after the
# mode), i from 1. The program's tests are dealt out among them, so a long
# test is best written as n instances of a parameterised one.
# TAVRA_EXCLUDED_TESTS names programs or runs.
function(tavra_add_test)
  if(NOT TAVRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;PARTS" "SOURCES;LIBS;KERNEL_MODES" ${ARGN})
  if(NOT T_LABEL IN_LIST TAVRA_TEST_LABELS)
    message(FATAL_ERROR "test ${T_NAME}: label must be one of ${TAVRA_TEST_LABELS}")
  endif()
  if(T_LABEL STREQUAL "unit")
    foreach(lib ${T_LIBS})
      if(lib IN_LIST TAVRA_MACHINE_TEST_LIBS)
        message(FATAL_ERROR "test ${T_NAME} links ${lib}: a test that boots a machine is labelled integration")
      endif()
    endforeach()
  endif()
  # Each run as "test name:label:kernel mode:part" (no mode: the program's
  # own; no part: the whole program).
  string(REGEX REPLACE "Test$" "" stem ${T_NAME})
  set(modes "${T_KERNEL_MODES}")
  if(NOT modes)
    set(modes "-")
  endif()
  set(parts "-")
  if(T_PARTS)
    set(parts)
    foreach(part RANGE 1 ${T_PARTS})
      list(APPEND parts ${part})
    endforeach()
  endif()
  set(runs)
  foreach(mode ${modes})
    set(label ${T_LABEL})
    if(mode STREQUAL "RealTime")
      set(label realtime)
    endif()
    foreach(part ${parts})
      if(mode STREQUAL "-" AND part STREQUAL "-")
        set(test ${T_NAME})
      else()
        set(test ${stem})
        if(NOT mode STREQUAL "-")
          string(APPEND test ${mode})
        endif()
        if(NOT part STREQUAL "-")
          string(APPEND test Part${part})
        endif()
        string(APPEND test Test)
      endif()
      if(label IN_LIST TAVRA_BUILT_TEST_LABELS AND NOT test IN_LIST TAVRA_EXCLUDED_TESTS)
        list(APPEND runs "${test}:${label}:${mode}:${part}")
      endif()
    endforeach()
  endforeach()
  if(NOT runs OR T_NAME IN_LIST TAVRA_EXCLUDED_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} machine_wait GTest::gtest GTest::gmock GTest::gtest_main)
  if(TARGET tavra_test_headers)
    target_precompile_headers(${T_NAME} REUSE_FROM tavra_test_headers)
  endif()
  if(TAVRA_UNITY_BUILD)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  foreach(run ${runs})
    string(REPLACE ":" ";" fields "${run}")
    list(GET fields 0 test)
    list(GET fields 1 label)
    list(GET fields 2 mode)
    list(GET fields 3 part)
    add_test(NAME ${test} COMMAND ${T_NAME})
    set_tests_properties(${test} PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT})
    set(environment)
    if(NOT mode STREQUAL "-")
      list(APPEND environment TAVRA_KERNEL_TEST_MODE=${mode})
    endif()
    if(NOT part STREQUAL "-")
      math(EXPR index "${part} - 1")
      list(APPEND environment GTEST_TOTAL_SHARDS=${T_PARTS} GTEST_SHARD_INDEX=${index})
    endif()
    if(environment)
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
    endif()
    if(NOT test STREQUAL T_NAME)
      add_custom_target(${test} DEPENDS ${T_NAME})
    endif()
    if(label STREQUAL "gui")
      set_tests_properties(${test} PROPERTIES RESOURCE_LOCK gui)
    elseif(label STREQUAL "realtime")
      set_tests_properties(${test} PROPERTIES RUN_SERIAL ON)
    endif()
  endforeach()
endfunction()

# tavra_add_benchmark(NAME name SOURCES ... [LIBS ...])
function(tavra_add_benchmark)
  if(NOT TAVRA_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} machine_wait benchmark::benchmark benchmark::benchmark_main)
endfunction()
