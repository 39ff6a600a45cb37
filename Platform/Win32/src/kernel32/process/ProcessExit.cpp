// ExitProcess as Windows orders it: the exit code is fixed first, then every
// other thread ends (here: stops for good, as the host cannot end single
// threads of a process), then the loaded modules see their process detach,
// and only then does the process go.
#include <processthreadsapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Dispatcher.h"
#include "ModuleTable.h"
#include "Threads.h"

using namespace win32;

namespace {

// A module's detach that hangs (a lock held by a stopped thread) must not
// keep the process from ending: its exit code is already with the daemon.
constexpr unsigned kExitBoundSeconds = 10;
constexpr auto kStopAcknowledgeBound = std::chrono::milliseconds(500);

std::atomic<bool> exiting{false};
std::atomic<int> stoppedThreads{0};
UINT finalCode = 0;

int StopSignal() { return SIGRTMIN + 3; }

void StayStopped(int) {
  stoppedThreads.fetch_add(1);
  for (;;) pause();
}

void EndNow(int) { _exit(static_cast<int>(finalCode & 0xFF)); }

// Whether a thread blocks the stop signal (the host's helper threads, such
// as a sanitizer's, block all): it would never arrive.
bool BlocksStopSignal(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0) {
      unsigned long long blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (blocked >> (StopSignal() - 1)) & 1;
    }
  return false;
}

// Sends every other thread of the process into StayStopped and waits,
// bounded, until they are there: a thread that blocks the signal keeps
// running, which no Windows code can observe.
void StopOtherThreads() {
  struct sigaction action {};
  action.sa_handler = StayStopped;
  sigfillset(&action.sa_mask);
  sigaction(StopSignal(), &action, nullptr);
  pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  // Everything that allocates happens before the first thread stops, since
  // a stopped thread may hold the allocator's lock.
  std::vector<pid_t> targets;
  if (DIR *tasks = opendir("/proc/self/task")) {
    while (dirent *entry = readdir(tasks)) {
      pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (tid > 0 && tid != self && !BlocksStopSignal(tid)) targets.push_back(tid);
    }
    closedir(tasks);
  }
  int sent = 0;
  for (pid_t tid : targets)
    if (syscall(SYS_tgkill, getpid(), tid, StopSignal()) == 0) ++sent;
  auto deadline = std::chrono::steady_clock::now() + kStopAcknowledgeBound;
  while (stoppedThreads.load() < sent && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

extern "C" {

void WINAPI ExitProcess(UINT exitCode) {
  // A second caller waits for the first to end the process.
  if (exiting.exchange(true))
    for (;;) pause();
  finalCode = exitCode;
  ReportExitCode(exitCode);
  signal(SIGALRM, EndNow);
  alarm(kExitBoundSeconds);
  EndOtherThreads(exitCode, StopOtherThreads);
  DetachModulesAtExit();
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode & 0xFF));
}
}
