// The floors the benchmarks measure the machine against, in one place:
// a raw futex ping-pong (shared, not private, futexes, as the machine's arena
// uses) between threads or between processes, a raw futex wake after idle
// between processes, and a message round trip over
// a machine pipe to the PipeProbe program's echo. Header-only; for benchmark
// programs.
#pragma once

#include <benchmark/benchmark.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/Futex.h>

namespace machine {

inline void FutexPost(std::atomic<uint32_t> &word) {
  word.store(1);
  FutexWake(&word, 1, FutexScope::Shared);
}

inline void FutexTake(std::atomic<uint32_t> &word) {
  uint32_t one = 1;
  while (!word.compare_exchange_strong(one, 0)) {
    FutexWait(&word, 0, nullptr, FutexScope::Shared);
    one = 1;
  }
}

struct FutexPingPong {
  std::atomic<uint32_t> ping{0};
  std::atomic<uint32_t> pong{0};
  std::atomic<bool> stop{false};
};

// The echo side: answers every ping with a pong until stopped.
inline void EchoPings(FutexPingPong &pair) {
  while (!pair.stop.load()) {
    FutexTake(pair.ping);
    FutexPost(pair.pong);
  }
}

// One round trip per iteration, then the echo side is released to stop.
inline void RunPings(benchmark::State &state, FutexPingPong &pair) {
  for (auto _ : state) {
    FutexPost(pair.ping);
    FutexTake(pair.pong);
  }
  pair.stop = true;
  FutexPost(pair.ping);
}

// The ping-pong with the echo in a forked process, on shared memory.
inline void FutexRoundTripsWithProcess(benchmark::State &state) {
  void *memory = mmap(nullptr, sizeof(FutexPingPong), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto *pair = new (memory) FutexPingPong;
  pid_t child = fork();
  if (child == 0) {
    EchoPings(*pair);
    _exit(0);
  }
  RunPings(state, *pair);
  waitpid(child, nullptr, 0);
  munmap(memory, sizeof(FutexPingPong));
}

// Futex wakes from this process to a forked one, each after the waker has
// slept a millisecond, as a device's timer wakes a client between periods.
class FutexWakesAfterIdle {
 public:
  FutexWakesAfterIdle() {
    void *memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared_ = new (memory) Shared;
    child_ = fork();
    if (child_ == 0) {
      for (;;) {
        FutexTake(shared_->ping);
        if (shared_->stop.load()) _exit(0);
        shared_->wokenAt.store(Now());
        FutexPost(shared_->pong);
      }
    }
  }
  ~FutexWakesAfterIdle() {
    shared_->stop = true;
    FutexPost(shared_->ping);
    waitpid(child_, nullptr, 0);
    munmap(shared_, sizeof(Shared));
  }
  FutexWakesAfterIdle(const FutexWakesAfterIdle &) = delete;
  FutexWakesAfterIdle &operator=(const FutexWakesAfterIdle &) = delete;

  // One wake: the nanoseconds from the store to the woken process running
  // (steady clock, both sides).
  int64_t Next() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shared_->postedAt.store(Now());
    FutexPost(shared_->ping);
    FutexTake(shared_->pong);
    return shared_->wokenAt.load() - shared_->postedAt.load();
  }

 private:
  struct Shared {
    std::atomic<uint32_t> ping{0}, pong{0};
    std::atomic<int64_t> postedAt{0}, wokenAt{0};
    std::atomic<bool> stop{false};
  };
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  Shared *shared_;
  pid_t child_;
};

// Round trips of `messageBytes` over \\.\pipe\bench, whose client is
// C:\Tools\PipeProbe.exe echoing every message; the caller's machine has the
// probe installed and this process joined.
inline void PipeEchoRoundTrips(benchmark::State &state, DWORD messageBytes) {
  HANDLE server = CreateNamedPipeW(u"\\\\.\\pipe\\bench", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                   1, 4096, 4096, 0, nullptr);
  std::u16string line = u"\"C:\\Tools\\PipeProbe.exe\" echo \\\\.\\pipe\\bench";
  PROCESS_INFORMATION echo{};
  if (server == INVALID_HANDLE_VALUE ||
      !CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &echo))
    return state.SkipWithError("cannot start the echo client");
  if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
    return state.SkipWithError("no client");
  char message[4096] = {}, reply[4096];
  DWORD done = 0;
  for (auto _ : state) {
    WriteFile(server, message, messageBytes, &done, nullptr);
    ReadFile(server, reply, sizeof(reply), &done, nullptr);
  }
  CloseHandle(server);
  WaitForSingleObject(echo.hProcess, 10000);
  CloseHandle(echo.hProcess);
  CloseHandle(echo.hThread);
}

}  // namespace machine
