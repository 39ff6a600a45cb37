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
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Dispatcher.h"
#include "ModuleTable.h"
#include "Threads.h"

using namespace win32;

namespace {

// Nothing on the way out may keep the process from ending: not the report
// of its exit code (a daemon that does not answer), nor a module's detach
// or a flush that needs a lock a stopped thread holds. The process then
// ends with its exit code all the same, and the daemon takes the code's low
// byte from the host's exit status.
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

// A thread stopped inside a write (a trace line into a pipe nobody reads
// at the moment) keeps its stream's lock for good: a standard stream is
// flushed only when its lock is free, and the other streams, whose flush
// takes every stream's lock, only when both were.
void FlushStreams() {
  bool free = true;
  for (FILE *stream : {stdout, stderr}) {
    if (ftrylockfile(stream) != 0) {
      free = false;
      continue;
    }
    fflush_unlocked(stream);
    funlockfile(stream);
  }
  if (free) std::fflush(nullptr);
}

}  // namespace

extern "C" {

void WINAPI ExitProcess(UINT exitCode) {
  // A second caller waits for the first to end the process.
  if (exiting.exchange(true))
    for (;;) pause();
  finalCode = exitCode;
  // Armed before anything that can block, and deliverable to this thread
  // whatever the thread blocked before.
  signal(SIGALRM, EndNow);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  alarm(kExitBoundSeconds);
  ReportExitCode(exitCode);
  EndOtherThreads(exitCode, StopOtherThreads);
  DetachModulesAtExit();
  FlushStreams();
  _exit(static_cast<int>(exitCode & 0xFF));
}
}
