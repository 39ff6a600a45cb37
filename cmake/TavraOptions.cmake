# Build-wide switches and warning flags.
option(TAVRA_TESTS "Build the test programs" ON)
option(TAVRA_BENCHMARKS "Build the benchmark programs" OFF)
option(TAVRA_VERIFIER "Build the kernel runtime with its verifier, in every build type (benchmarks turn it off)" ON)
option(TAVRA_WERROR "Treat compiler warnings as errors (CI and developers turn this on)" OFF)
set(TAVRA_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

# Warnings are errors only where asked: a compiler newer than the one CI uses
# may warn about code it accepts, and must not break a user's first build.
add_compile_options(-Wall -Wextra)
if(TAVRA_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 reports impossible overlaps inside libstdc++'s string appends at -O3
# (a known false positive of its -Wrestrict), and, in optimised builds, a
# vector's insert at its end as a copy past its bounds (-Warray-bounds,
# -Wstringop-overread, -Wstringop-overflow);
# the optimised trees would not build with warnings as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict
    "$<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds;-Wno-stringop-overread;-Wno-stringop-overflow>")
endif()

# clang asks for the inner braces of a structure's nested aggregates, which
# the Windows structures initialised here leave out as the language allows.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wno-missing-braces)
endif()

if(TAVRA_SANITIZE)
  add_compile_options(-fsanitize=${TAVRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TAVRA_SANITIZE})
endif()

# Every shared module exports only the names its version script lists.
function(tavra_module_exports target version_script)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--version-script=${version_script})
endfunction()

# The platform layer, the framework and the broker are many small files, and
# most of each one's compile time is spent parsing the same standard and
# platform headers again. CI's clean builds turn on two remedies for the
# libraries that call tavra_large_library; both are off by default because
# ccache caches neither precompiled headers nor a changed batch well, which
# would slow a developer's rebuilds.
# - TAVRA_UNITY_BUILD compiles such a library's files in batches of eight,
#   one compiler run per batch. The files of a library therefore keep their
#   file-local names distinct, and a file that cannot share a batch (its
#   system headers clash with the platform layer's declarations) says so with
#   SKIP_UNITY_BUILD_INCLUSION.
# - TAVRA_PRECOMPILED_HEADERS parses the standard headers once, in a header
#   precompiled for the library and included before each of its files.
# The kernel driver is not among these libraries: it uses few standard
# headers and should not see the others.
option(TAVRA_UNITY_BUILD "Compile the large libraries' files in batches" OFF)
option(TAVRA_PRECOMPILED_HEADERS "Precompile the standard headers of the large libraries" OFF)
function(tavra_large_library target)
  if(TAVRA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(TAVRA_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE
      <algorithm> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory> <mutex>
      <optional> <string> <string_view> <utility> <vector>)
  endif()
endfunction()
