#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the debug build with
# the kernel verifier; then, beside all that follows, every file of the
# default configuration compiled on its own; the debug tree's tests that
# boot a machine, run on a display or on the real-time clock, then the tests
# labelled asan under AddressSanitizer and UndefinedBehaviorSanitizer (the
# verifier on too; every unit test among them), then the tests labelled tsan under ThreadSanitizer, then every fuzz
# target over its seeds. Each tree is a preset of CMakePresets.json; a
# test's sanitizers are named in its tavra_add_test call, and the sanitizer
# and fuzz trees build only the programs they run (and what those depend on).
# JOBS sets the number of parallel builds and tests (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}

# The tests of a configured tree that carry a label (a test is named as its
# program, or as a run that is a target building its program).
tests_labelled() {
  (cd "$1" && ctest -N -L "^$2\$" | sed -n 's/^ *Test *#[0-9]*: //p')
}

# The compiler command of every object file of a configured tree, one a line,
# each ending in the source file it compiles.
compile_commands() {
  (cd "$1" && ninja -t commands -s $(ninja -t targets all | sed -n 's/^\(.*\.o\): C\(XX\)\?_COMPILER.*/\1/p'))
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
cmake --preset debug >/dev/null
scripts/targets.sh --check build/debug
cmake --build build/debug -j "$jobs"

# Every file of the default configuration compiles on its own, so that a
# newcomer's plain build works: a file that the debug tree compiles only
# inside a batch or after a precompiled header, which may supply an include
# it lacks, is compiled here, syntax only (the test trees generate and link
# its code). The others the debug tree has compiled on their own.
compile_alone() {
  awk 'NR == FNR { alone[$0]; next } !($NF in alone)' \
    <(compile_commands build/debug | grep -v -e '/unity_' -e '/cmake_pch' | awk '{ print $NF }') \
    <(compile_commands build/plain) |
    (cd build/plain && xargs -d '\n' -r -P "$jobs" -I{} sh -c '{} -fsyntax-only')
}
# It runs in the background beside the rest, at the same priority: the
# tests leave much of the cores idle as they wait on the machines they
# boot, and the check takes that time. Job control gives it a process group
# of its own, so that an early exit ends all of it.
cmake --preset plain >/dev/null
export jobs
export -f compile_commands compile_alone
set -m
bash -c 'set -euo pipefail; compile_alone' >build/plain/alone.log 2>&1 &
alone=$!
set +m
trap 'kill -- -$alone 2>/dev/null || true' EXIT

(cd build/debug && ctest --output-on-failure -j "$jobs" -L 'integration|gui|realtime' --timeout 600)

cmake --preset asan >/dev/null
build_and_run build/asan asan

cmake --preset tsan >/dev/null
build_and_run build/tsan tsan

# Every libFuzzer target over its seeds, built in the AddressSanitizer tree:
# each input once, so the stage gives the same answer on every run. Finding
# new inputs takes a tree with the hooks in every library and minutes per
# target (scripts/fuzz.sh [target] [seconds], docs/testing.md).
FUZZ_TREE=build/asan FUZZ_BUILD_JOBS=$jobs FUZZ_JOBS=$jobs scripts/fuzz.sh --replay all

if ! wait "$alone"; then
  cat build/plain/alone.log
  echo "a file of the default configuration does not compile on its own" >&2
  exit 1
fi
