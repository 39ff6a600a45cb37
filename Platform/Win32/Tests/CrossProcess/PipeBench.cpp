// A 64-byte message round trip between two processes: through a named pipe
// of the machine (the data moves in the instance's shared rings, the daemon
// is not on the path) and, in the same run, over a raw Unix socket pair,
// which is the floor.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/BenchMachine.h>
#include <machine/BenchRoundTrips.h>

namespace {

constexpr DWORD kMessage = 64;

void RawUnixSocketProcesses(benchmark::State &state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return state.SkipWithError("socketpair");
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    char buffer[4096];
    for (ssize_t got; (got = recv(pair[1], buffer, sizeof(buffer), 0)) > 0;)
      if (send(pair[1], buffer, static_cast<size_t>(got), 0) != got) break;
    _exit(0);
  }
  close(pair[1]);
  char message[kMessage] = {}, reply[4096];
  for (auto _ : state) {
    send(pair[0], message, kMessage, 0);
    recv(pair[0], reply, sizeof(reply), 0);
  }
  close(pair[0]);
  waitpid(child, nullptr, 0);
}

void NamedPipeProcesses(benchmark::State &state) {
  static machine::BenchMachine machine({{TAVRA_PIPE_PROBE_PATH, u"C:\\Tools\\PipeProbe.exe"}});
  machine::PipeEchoRoundTrips(state, kMessage);
}

}  // namespace

BENCHMARK(RawUnixSocketProcesses)->UseRealTime();
BENCHMARK(NamedPipeProcesses)->UseRealTime();
