// The floors the benchmarks measure the machine against, in one place:
// a raw futex ping-pong (shared, not private, futexes, as the machine's arena
// uses) between threads or between processes, and a message round trip over
// a machine pipe to the PipeProbe program's echo. Header-only; for benchmark
// programs.
#pragma once

#include <benchmark/benchmark.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace machine {

inline void FutexPost(std::atomic<uint32_t> &word) {
  word.store(1);
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

inline void FutexTake(std::atomic<uint32_t> &word) {
  uint32_t one = 1;
  while (!word.compare_exchange_strong(one, 0)) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT, 0, nullptr, nullptr, 0);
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
