#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the debug build with
# the kernel verifier and its tests that boot a machine, run on a display or
# on the real-time clock, then the unit tests and the tests named below under
# AddressSanitizer and UndefinedBehaviorSanitizer (the verifier on too), then the tests named below
# under ThreadSanitizer, then every fuzz target over its seeds. The sanitizer and
# fuzz trees build only the programs they run (and what those depend on).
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
# program).
tests_labelled() {
  (cd "$1" && ctest -N -L "$2" | sed -n 's/^ *Test *#[0-9]*: //p')
}

# Builds the named test programs of a tree and runs them.
build_and_run() {
  local dir=$1; shift
  cmake --build "$dir" -j "$jobs" --target "$@"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "$*"))\$" --timeout 600)
}

# The tests that boot a machine and run under AddressSanitizer and
# UndefinedBehaviorSanitizer, besides every unit test: the device I/O loops
# across processes (and the synchronous handles' request rings at their
# edges), the driver
# in the machine (its control filter from other processes, the plug churn
# with killed clients, the driver's registry writes), the tests
# of single Windows calls and framework classes on a machine, COM activation,
# and the ASIO driver's work queue (nothing freed under a running job, no
# entry leaked), the splash thread (a picture still painted after Stop
# gave up waiting), the ASIO driver on the real kernel driver (channel
# tables and names cut to the host's fields), and the clipboard between
# programs (another program's unterminated and empty text blocks read by
# the panel's clipboard object). Other tests that unload
# framework-linking modules are not here: the framework's never-destroyed
# singletons inside an unloaded module read as leaks (the ASIO driver's test
# runs without the leak check).
asan_machine_tests=(DeviceIoTest DeviceKillTest DeviceRingTest ControlFilterMachineTest
  ControlFilterChurnPart1Test ControlFilterChurnPart2Test ControlFilterChurnPart3Test ControlFilterChurnPart4Test
  TavraScriptingTest PnpTest MachineProtocolTest
  MachineConfigTest Win32DispatcherObjectTest Win32AccessRightsTest Win32TimeTest Win32FileSystemTest SystemServicesTest
  RegistryKeyTest RegistryKeyTest64 FileTest BrokerCoreTest Win32ComTest AsioWorkQueueTest UiGdiplusMachineTest
  BitmapFileTest GDIRendererTextTest LookPixelTest FontFileInfoTest FreetypeFontRendererTest
  SplashThreadTest AsioDeviceTest ClipboardTest)

# The debug tree builds everything but the unit tests and the tests above,
# which the AddressSanitizer tree builds and runs: each test runs once
# without ThreadSanitizer, and the sanitized run sees all the plain one would.
configure build/debug "-DTAVRA_BUILT_TEST_LABELS=integration;gui;realtime" \
  "-DTAVRA_EXCLUDED_TESTS=$(IFS=';'; echo "${asan_machine_tests[*]}")"
cmake --build build/debug -j "$jobs"
(cd build/debug && ctest --output-on-failure -j "$jobs" -L 'integration|gui|realtime' --timeout 600)

configure_clang build/asan -DTAVRA_SANITIZE=address,undefined -DTAVRA_FUZZ=ON -DTAVRA_FUZZ_LIBRARY_COVERAGE=OFF
mapfile -t asan_tests < <(tests_labelled build/asan unit)
asan_tests+=("${asan_machine_tests[@]}")
build_and_run build/asan "${asan_tests[@]}"

# The concurrency tests (events and mutexes in one process and across
# processes, notification posting, reference counts, threaders and the
# thread pool), the named pipes across processes (rings, overlapped
# requests and their serving threads), the broker (its parts in process,
# and the program with its clients, detached and on the device road), the
# panel engine (the client library's reader posting while the test drains
# the queue; and the Panel program in a machine, whose reader thread posts
# while its user-interface thread paints, also against the broker program
# on the filter module while a second client and the test's input change
# its values), the status bar (four threads posting texts while the
# user-interface thread drains them), the interlocked lists, the ASIO work queue and the ASIO driver's objects
# used from several threads, the ASIO driver on the real kernel driver (a
# host thread querying while an unplug closes its handles; the daemon's
# races fail it too), its host-control caches (the work-queue job held in a
# client-library double while the host asks again) and streaming (the switch thread beside the host's
# outputReady, rate changes and positions, on the real-time kernel and in
# lockstep with the stepped one), and the driver's direct streaming context (its
# status word read by two client threads while DPCs report), under
# ThreadSanitizer (the futex primitives carry its annotations), the
# device request rings (their workers, the loop's drains and the closes),
# and the KS stand-in's frames and the MIDI pins on the several-CPU and
# real-time kernels (requests of several frames completing from any CPU),
# and the device core on the several-CPU kernel (stops and restarts from
# work items racing the capture batches and the engine's requests) and under
# stress on the real-time one (rate and clock changes and unplugs while
# transfers complete on other threads), the audio pins on the real-time
# kernel (a render pin's writes while the device reads its packets), the KS
# pins and the audio-stack harness through the machine (the overlapped
# completions' thread beside the test's), and the report path itself (a
# program of the machine that races on purpose).
configure_clang build/tsan -DTAVRA_SANITIZE=thread
build_and_run build/tsan CrossProcessSyncTest UiQueueTest Win32DispatcherObjectTest NotificationConcurrencyTest \
  RefCountedObjectTest SystemServicesTest NamedPipeTest PipeRingTest PipeOverlappedTest BrokerCoreTest \
  BrokerProgramTest BrokerDeviceTest Win32SListTest AsioWorkQueueTest AsioDriverTest AsioDriverTest64 \
  AsioDeviceTest AsioFutureTest AsioStreamingTest AsioLockstepTest StreamingDriverDirectStatusTest PanelEngineTest PanelProgramTest \
  PanelBrokerTest DeviceRingTest StatusBarThreadTest KernelKsStandInTest KernelKsStandInRealTimeTest \
  StreamingDriverMidiPinMultiCpuTest StreamingDriverMidiPinRealTimeTest StreamingDriverDeviceCoreMultiCpuTest \
  StreamingDriverDeviceCoreStressRealTimeTest StreamingDriverAudioPinRealTimeTest KsPinMachineTest ProcessTest

# Every libFuzzer target over its seeds, built in the AddressSanitizer tree:
# each input once, so the stage gives the same answer on every run. Finding
# new inputs takes a tree with the hooks in every library and minutes per
# target (scripts/fuzz.sh [target] [seconds], docs/testing.md).
FUZZ_TREE=build/asan scripts/fuzz.sh --replay all
