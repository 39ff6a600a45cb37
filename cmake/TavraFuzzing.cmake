# libFuzzer targets. A tree configured with -DTAVRA_FUZZ=ON (clang only;
# scripts/fuzz.sh makes one in build/fuzz) builds them under AddressSanitizer
# and UndefinedBehaviorSanitizer, and compiles every library with the
# fuzzer's coverage hooks, so a target sees the coverage of the real parser
# it feeds, not of a copy. The tests of such a tree build and run too (the
# hooks are inert outside a target, but slow the machine tests by half).
#
# With -DTAVRA_FUZZ_LIBRARY_COVERAGE=OFF only the targets' own files carry
# the hooks: enough to replay inputs (scripts/fuzz.sh --replay), too blind to
# find new ones. CI's AddressSanitizer tree is such a tree: it replays every
# seed at the cost of the targets' link steps, its tests at full speed.
option(TAVRA_FUZZ "Build the libFuzzer targets (clang)" OFF)
option(TAVRA_FUZZ_LIBRARY_COVERAGE "Compile every library with the fuzzer's coverage hooks" ON)
if(TAVRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TAVRA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(TAVRA_FUZZ_LIBRARY_COVERAGE)
    add_compile_options(-fsanitize=fuzzer-no-link)
    # Code that measures itself (the kernel verifier's DPC time) allows for
    # the hooks' cost.
    add_compile_definitions(TAVRA_FUZZ_COVERAGE)
  endif()
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz_targets)
endif()

# tavra_add_fuzz_target(NAME name SOURCES ... [LIBS ...]): one libFuzzer
# program; its seed corpus is Tests/Fuzz/corpus/<name>, its dictionary (where
# tokens help) Tests/Fuzz/<name>.dict. Helpers the targets share, such as the
# split of an input into command-line arguments, are <fuzz/...> headers in
# Tests/Fuzz/include.
function(tavra_add_fuzz_target)
  if(NOT TAVRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Fuzz/include)
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${F_NAME})
endfunction()
