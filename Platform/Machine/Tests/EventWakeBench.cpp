// Event set-to-wake latency: a ping-pong of two auto-reset events between two
// threads and between two processes of a machine, next to the same ping-pong
// over std::condition_variable and over raw futex words. One iteration is a
// round trip (two set-to-wake hand-offs).
#include <benchmark/benchmark.h>

#include <windows.h>
#include <win32/machine.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/BenchMachine.h>
#include <machine/BenchRoundTrips.h>

namespace {

// The function-local static builds the BenchMachine on the first call only, so every event
// benchmark that calls this shares one instance for the whole run; the constructor gets one pair
// that maps the probe path macro to the probe program's Windows path.
void SharedMachine() { static machine::BenchMachine instance({{TAVRA_PROBE_PATH, u"C:\\Tools\\MachineProbe.exe"}}); }

void StdConditionVariable(benchmark::State &state) {
  std::mutex lock;
  std::condition_variable changed;
  int turn = 0;  // 1: ping pending, 2: pong pending, -1: stop
  std::thread echo([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      // The echo thread holds the lock except while it waits; the predicate covers spurious wakes
      // and a notify sent before the wait began.
      changed.wait(guard, [&] { return turn == 1 || turn == -1; });
      if (turn == -1) return;
      turn = 2;
      changed.notify_all();
    }
  });
  // One iteration writes 1 and notifies, then sleeps until the echo writes 2: two hand-offs under
  // the same mutex.
  for (auto _ : state) {
    std::unique_lock<std::mutex> guard(lock);
    turn = 1;
    changed.notify_all();
    changed.wait(guard, [&] { return turn == 2; });
  }
  {
    // The stop value is written under the lock, so it cannot land between the echo's predicate
    // check and its sleep.
    std::lock_guard<std::mutex> guard(lock);
    turn = -1;
  }
  changed.notify_all();
  echo.join();
}

// Raw futex ping-pong on two shared words.
void RawFutexThreads(benchmark::State &state) {
  machine::FutexPingPong pair;
  std::thread echo([&] { machine::EchoPings(pair); });
  machine::RunPings(state, pair);
  echo.join();
}

void RawFutexProcesses(benchmark::State &state) { machine::FutexRoundTripsWithProcess(state); }

void EventThreads(benchmark::State &state) {
  SharedMachine();
  // Both events are auto-reset and start unsignaled, so each SetEvent releases one waiting thread
  // and the event resets itself.
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr), pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop.load()) SetEvent(pong);
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  // The flag is stored before the last SetEvent(ping), so the woken echo sees it and returns
  // without setting pong.
  stop = true;
  SetEvent(ping);
  echo.join();
  CloseHandle(ping);
  CloseHandle(pong);
}

void EventProcesses(benchmark::State &state) {
  SharedMachine();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE ping = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  std::u16string line = u"\"C:\\Tools\\MachineProbe.exe\" echo ";
  for (HANDLE h : {ping, pong}) {
    // Each handle value is written as decimal text followed by a space; the events are inheritable
    // and bInheritHandles is TRUE, so these values name the same events in the child.
    std::string text = std::to_string(reinterpret_cast<uintptr_t>(h)) + " ";
    line += std::u16string(text.begin(), text.end());
  }
  PROCESS_INFORMATION echo{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr, &echo)) {
    state.SkipWithError("cannot start the echo program");
    return;
  }
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  // The echo is ended by termination, not told to stop; the wait of up to 10 seconds lets it exit
  // before its handles and the events are closed.
  TerminateProcess(echo.hProcess, 0);
  WaitForSingleObject(echo.hProcess, 10000);
  for (HANDLE h : {echo.hProcess, echo.hThread, ping, pong}) CloseHandle(h);
}

}  // namespace

BENCHMARK(StdConditionVariable)->UseRealTime();
BENCHMARK(RawFutexThreads)->UseRealTime();
BENCHMARK(EventThreads)->UseRealTime();
BENCHMARK(RawFutexProcesses)->UseRealTime();
BENCHMARK(EventProcesses)->UseRealTime();
