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
# The sanitizers a test can name, and the label each gives its runs: the
# sanitizer trees run the tests of their label (scripts/test.sh).
set(TAVRA_TEST_SANITIZERS address thread)
set(TAVRA_TEST_SANITIZER_LABELS asan tsan)
# A tree can leave out the tests of some labels: the debug preset those
# labelled asan, which the AddressSanitizer tree builds and runs, so that each
# test runs once without ThreadSanitizer.
set(TAVRA_OMITTED_TEST_LABELS "" CACHE STRING "Tests carrying any of these labels are not built in this tree")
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

# The programs a test or benchmark starts are built before it. A program's
# target may be defined later, in a folder read after the test's, so the
# dependencies are added once every folder is read; a program this tree does
# not build (a 64-bit module, a tool of another tree) is left out.
function(_tavra_depend_on_programs target)
  foreach(program ${ARGN})
    if(TARGET ${program})
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()
function(_tavra_starts target)
  if(ARGN)
    # The arguments as they are now: a deferred call reads variables when it runs.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _tavra_depend_on_programs ${target} ${ARGN})")
  endif()
endfunction()

# tavra_add_test(NAME name LABEL label SOURCES ... [LIBS ...] [TIMEOUT seconds]
#                [KERNEL_MODES mode ...] [PARTS n] [SANITIZERS sanitizer[:mode] ...]
#                [STARTS program ...] [DEFINITIONS NAME=value ...])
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
# SANITIZERS names the sanitizer trees that run the test: address (label
# asan) or thread (label tsan), for every run or, as thread:MultiCpu, for one
# kernel mode's. Every unit run is labelled asan as well.
# STARTS names the programs and modules the test starts or loads, built before
# it; DEFINITIONS are its compile definitions (generator expressions allowed,
# e.g. TAVRA_EMHOST_PATH="$<TARGET_FILE:emhost>").
# TAVRA_OMITTED_TEST_LABELS leaves out the runs carrying one of its labels,
# and the program when no run is left.
function(tavra_add_test)
  if(NOT TAVRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;PARTS" "SOURCES;LIBS;KERNEL_MODES;SANITIZERS;STARTS;DEFINITIONS"
    ${ARGN})
  if(NOT T_LABEL IN_LIST TAVRA_TEST_LABELS)
    message(FATAL_ERROR "test ${T_NAME}: label must be one of ${TAVRA_TEST_LABELS}")
  endif()
  foreach(entry ${T_SANITIZERS})
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 0 sanitizer)
    if(NOT sanitizer IN_LIST TAVRA_TEST_SANITIZERS)
      message(FATAL_ERROR "test ${T_NAME}: sanitizer ${sanitizer} must be one of ${TAVRA_TEST_SANITIZERS}")
    endif()
    list(LENGTH fields count)
    if(count GREATER 1)
      list(GET fields 1 mode)
      if(NOT mode IN_LIST T_KERNEL_MODES)
        message(FATAL_ERROR "test ${T_NAME}: ${entry} names no kernel mode of the test")
      endif()
    endif()
  endforeach()
  if(T_LABEL STREQUAL "unit")
    foreach(lib ${T_LIBS})
      if(lib IN_LIST TAVRA_MACHINE_TEST_LIBS)
        message(FATAL_ERROR "test ${T_NAME} links ${lib}: a test that boots a machine is labelled integration")
      endif()
    endforeach()
  endif()
  # Each run as "test name:labels:kernel mode:part" (labels joined by commas; no mode: the program's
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
    set(labels ${T_LABEL})
    if(mode STREQUAL "RealTime")
      set(labels realtime)
    endif()
    if(labels STREQUAL "unit")
      list(APPEND labels asan)
    endif()
    foreach(sanitizer label IN ZIP_LISTS TAVRA_TEST_SANITIZERS TAVRA_TEST_SANITIZER_LABELS)
      if(sanitizer IN_LIST T_SANITIZERS OR "${sanitizer}:${mode}" IN_LIST T_SANITIZERS)
        list(APPEND labels ${label})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES labels)
    set(omitted FALSE)
    foreach(label ${labels})
      if(label IN_LIST TAVRA_OMITTED_TEST_LABELS)
        set(omitted TRUE)
      endif()
    endforeach()
    if(omitted)
      continue()
    endif()
    string(JOIN "," labels ${labels})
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
      list(APPEND runs "${test}:${labels}:${mode}:${part}")
    endforeach()
  endforeach()
  if(NOT runs)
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
  if(T_DEFINITIONS)
    target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINITIONS})
  endif()
  _tavra_starts(${T_NAME} ${T_STARTS})
  foreach(run ${runs})
    string(REPLACE ":" ";" fields "${run}")
    list(GET fields 0 test)
    list(GET fields 1 labels)
    string(REPLACE "," ";" labels "${labels}")
    list(GET fields 2 mode)
    list(GET fields 3 part)
    add_test(NAME ${test} COMMAND ${T_NAME})
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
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
    if("gui" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES RESOURCE_LOCK gui)
    elseif("realtime" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES RUN_SERIAL ON)
    endif()
  endforeach()
endfunction()

# tavra_add_benchmark(NAME name SOURCES ... [LIBS ...] [STARTS program ...]
#                     [DEFINITIONS NAME=value ...]), STARTS and DEFINITIONS as a test's.
function(tavra_add_benchmark)
  if(NOT TAVRA_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS;STARTS;DEFINITIONS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} machine_wait benchmark::benchmark benchmark::benchmark_main)
  if(B_DEFINITIONS)
    target_compile_definitions(${B_NAME} PRIVATE ${B_DEFINITIONS})
  endif()
  _tavra_starts(${B_NAME} ${B_STARTS})
endfunction()
