# Build-wide switches and warning flags.
option(TAVRA_TESTS "Build the test programs" ON)
option(TAVRA_BENCHMARKS "Build the benchmark programs" OFF)
option(TAVRA_VERIFIER "Build the kernel runtime with its verifier" ON)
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
# most of each one's compile time is spent parsing the same standard headers
# again. A library that calls this parses them once, in a header precompiled
# for it and included before each of its files. The clean builds of CI turn
# it on; it is off by default because ccache does not cache such files, which
# would slow a developer's rebuilds. The kernel driver is not among these
# libraries: it uses few standard headers and should not see the others.
option(TAVRA_PRECOMPILED_HEADERS "Precompile the standard headers of the large libraries" OFF)
function(tavra_precompile_std_headers target)
  if(TAVRA_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE
      <algorithm> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory> <mutex>
      <optional> <string> <string_view> <utility> <vector>)
  endif()
endfunction()
