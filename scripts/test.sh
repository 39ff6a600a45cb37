#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the debug build with
# the kernel verifier, then the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

run_tree() {
  local dir=$1 labels=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DTAVRA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -L "$labels" --timeout 600)
}

run_tree build/debug 'unit|integration|gui|realtime' -DCMAKE_BUILD_TYPE=Debug
run_tree build/asan 'unit' -DCMAKE_BUILD_TYPE=Debug -DTAVRA_SANITIZE=address,undefined
# Under the same sanitizers: the device I/O loops across processes, and the
# tests of single Windows calls and framework classes on a machine.
asan_integration_tests=(DeviceIoTest DeviceKillTest MachineProtocolTest MachineConfigTest Win32DispatcherObjectTest
  Win32TimeTest Win32FileSystemTest SystemServicesTest RegistryKeyTest RegistryKeyTest64 FileTest BrokerCoreTest)
(cd build/asan && ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${asan_integration_tests[*]}"))\$" --timeout 600)

# The concurrency tests (events and mutexes in one process and across
# processes, notification posting, reference counts, threaders and the
# thread pool) and the broker (its parts in process, and the program with
# its clients, detached and on the device road) under ThreadSanitizer (the
# futex primitives carry its annotations).
tsan_tests='CrossProcessSyncTest UiQueueTest Win32DispatcherObjectTest NotificationConcurrencyTest RefCountedObjectTest SystemServicesTest BrokerCoreTest BrokerProgramTest BrokerDeviceTest'
cmake -S . -B build/tsan -G Ninja -DTAVRA_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DTAVRA_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target $tsan_tests
(cd build/tsan && ctest --output-on-failure -j "$jobs" -R "^(${tsan_tests// /|})\$" --timeout 600)
