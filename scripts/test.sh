#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the debug build with
# the kernel verifier and its tests that boot a machine, run on a display or
# on the real-time clock, then the tests labelled asan under AddressSanitizer
# and UndefinedBehaviorSanitizer (the verifier on too; every unit test among
# them), then the tests labelled tsan under ThreadSanitizer, then every fuzz
# target over its seeds. A test's sanitizers are named in its tavra_add_test
# call; the sanitizer and fuzz trees build only the programs they run (and
# what those depend on).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# Every tree here is built from clean, where precompiled standard headers
# save most of the large libraries' compile time and batches of eight files
# (TAVRA_UNITY_BUILD) two thirds of the rest. The trees carry line tables
# only: a report's stack needs no more, and full debug information costs a
# fifth of each compile. lld links in half the default linker's time.
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTAVRA_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DTAVRA_PRECOMPILED_HEADERS=ON \
    -DTAVRA_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld "$@" >/dev/null
}

# The sanitizer trees are built by clang: it compiles them in two thirds of
# GCC's time, and the AddressSanitizer tree then also holds the fuzz targets,
# which replay their seeds there (the fuzzer's coverage hooks only in the
# targets' own files: in every library they would halve the tests' speed).
configure_clang() {
  CC=clang CXX=clang++ configure "$@"
}

# The tests of a configured tree that carry a label (a test is named as its
# program, or as a run that is a target building its program).
tests_labelled() {
  (cd "$1" && ctest -N -L "^$2\$" | sed -n 's/^ *Test *#[0-9]*: //p')
}

# Builds the programs of a tree's tests that carry a label and runs them.
build_and_run() {
  local dir=$1 label=$2 tests
  mapfile -t tests < <(tests_labelled "$dir" "$label")
  cmake --build "$dir" -j "$jobs" --target "${tests[@]}"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -L "^$label\$" --timeout 600)
}

# The debug tree leaves out the tests labelled asan (TAVRA_OMITTED_TEST_LABELS),
# which the AddressSanitizer tree builds and runs: each test runs once without
# ThreadSanitizer, and the sanitized run sees all the plain one would.
configure build/debug -DTAVRA_OMITTED_TEST_LABELS=asan
cmake --build build/debug -j "$jobs"
(cd build/debug && ctest --output-on-failure -j "$jobs" -L 'integration|gui|realtime' --timeout 600)

configure_clang build/asan -DTAVRA_SANITIZE=address,undefined -DTAVRA_FUZZ=ON -DTAVRA_FUZZ_LIBRARY_COVERAGE=OFF
build_and_run build/asan asan

configure_clang build/tsan -DTAVRA_SANITIZE=thread
build_and_run build/tsan tsan

# Every libFuzzer target over its seeds, built in the AddressSanitizer tree:
# each input once, so the stage gives the same answer on every run. Finding
# new inputs takes a tree with the hooks in every library and minutes per
# target (scripts/fuzz.sh [target] [seconds], docs/testing.md).
FUZZ_TREE=build/asan scripts/fuzz.sh --replay all
