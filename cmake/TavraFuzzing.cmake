# libFuzzer targets. A tree configured with -DTAVRA_FUZZ=ON (clang only;
# scripts/fuzz.sh makes one in build/fuzz) compiles every library with the
# fuzzer's coverage hooks under AddressSanitizer and UndefinedBehaviorSanitizer,
# so a target sees the coverage of the real parser it feeds, not of a copy.
# The tests of such a tree build and run too (the hooks are inert outside a
# target): CI's AddressSanitizer tree is one.
option(TAVRA_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(TAVRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TAVRA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # Code that measures itself (the kernel verifier's DPC time) allows for
  # the hooks' cost.
  add_compile_definitions(TAVRA_FUZZ_COVERAGE)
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
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${F_NAME})
endfunction()
