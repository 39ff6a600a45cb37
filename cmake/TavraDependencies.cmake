# Every outside library the build uses, found once here, each as an imported
# target that the folders link by name. scripts/install-deps.sh installs the
# Debian package of each (named beside it).
find_package(PkgConfig REQUIRED)                                     # pkg-config
find_package(Threads REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET GLOBAL cairo)       # libcairo2-dev
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)        # libpng-dev
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)  # libfontconfig-dev
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)           # libx11-dev
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET GLOBAL nettle)     # nettle-dev
find_package(Freetype REQUIRED)                                      # libfreetype-dev
find_package(EXPAT REQUIRED)                                         # libexpat1-dev
find_package(ZLIB REQUIRED)                                          # zlib1g-dev
find_package(nlohmann_json 3.10 REQUIRED)                            # nlohmann-json3-dev
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)                  # libgl-dev, libglu1-mesa-dev
if(NOT TARGET OpenGL::GLU)
  message(FATAL_ERROR "libGLU not found (libglu1-mesa-dev)")
endif()

if(TAVRA_TESTS OR TAVRA_BENCHMARKS OR TAVRA_FUZZ)
  # The fixtures the tests and benchmarks share are GoogleTest code.
  find_package(GTest REQUIRED)                                       # libgtest-dev, libgmock-dev
endif()
if(TAVRA_BENCHMARKS)
  find_package(benchmark REQUIRED)                                   # libbenchmark-dev
endif()
