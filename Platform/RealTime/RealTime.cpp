#include <realtime/RealTime.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <machine/Sanitizers.h>

namespace realtime {

namespace {

std::atomic<int> realTimeCpu{-1};

// The sanitizers' runtimes take their own locks by spinning with
// sched_yield, which under SCHED_FIFO yields to no lower level: a real-time
// thread spinning for such a lock that a lower one holds, preempted on the
// same CPU, spins for good and starves every real-time thread of that CPU.
#if defined(TAVRA_ADDRESS_SANITIZER) || defined(TAVRA_THREAD_SANITIZER)
constexpr bool kSpinningRuntime = true;
#else
constexpr bool kSpinningRuntime = false;
#endif

// The CPUs this process may use, as it started (before any thread of it was
// put on the real-time CPU).
const cpu_set_t &OrdinaryCpus() {
  static const cpu_set_t cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
    return set;
  }();
  return cpus;
}

// The real-time CPU the thread now runs on (-1: none).
int RunOn(pid_t tid, int level) {
  const int cpu = realTimeCpu.load();
  if (cpu < 0) return -1;
  if (level == kOrdinary) {
    sched_setaffinity(tid, sizeof(cpu_set_t), &OrdinaryCpus());
    return -1;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return sched_setaffinity(tid, sizeof one, &one) == 0 ? cpu : -1;
}

}  // namespace

int MachineCpu(const std::string &root) {
  if (const char *chosen = std::getenv("TAVRA_REALTIME_CPU"); chosen != nullptr && *chosen != '\0') {
    char *end = nullptr;
    long cpu = std::strtol(chosen, &end, 10);
    return *end == '\0' && cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(static_cast<int>(cpu), &OrdinaryCpus())
               ? static_cast<int>(cpu)
               : -1;
  }
  std::vector<int> usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &OrdinaryCpus())) usable.push_back(cpu);
  if (usable.size() < 2) return -1;
  // FNV-1a: the same in 32-bit and 64-bit programs.
  uint32_t hash = 2166136261u;
  for (unsigned char c : root) hash = (hash ^ c) * 16777619u;
  return usable[hash % usable.size()];
}

void SetCpu(int cpu) {
  OrdinaryCpus();
  realTimeCpu.store(cpu);
}

int Cpu() { return realTimeCpu.load(); }

std::string Refusal() {
  if (const char *switched = std::getenv("TAVRA_REALTIME"); switched != nullptr && std::strcmp(switched, "0") == 0)
    return "switched off (TAVRA_REALTIME=0)";
  if (kSpinningRuntime) return "a sanitizer's runtime spins for its locks";
  // Without the throttle a real-time thread that never blocks owns its CPU
  // for good; with it the CPU's other threads keep their share of each period.
  long long runtime = 0;
  if (std::ifstream("/proc/sys/kernel/sched_rt_runtime_us") >> runtime; runtime < 0)
    return "the host's real-time throttle is off (sched_rt_runtime_us -1)";
  return {};
}

Outcome Apply(pid_t tid, int level) {
  Outcome outcome;
  sched_param param{};
  if (level == kOrdinary) {
    sched_setscheduler(tid, SCHED_OTHER, &param);
    RunOn(tid, kOrdinary);
    return outcome;
  }
  if (outcome.refusal = Refusal(); !outcome.refusal.empty()) return outcome;
  param.sched_priority = level;
  if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) {
    outcome.cpu = RunOn(tid, level);
    outcome.level = level;
    return outcome;
  }
  int error = errno;
  outcome.refusal = error == EPERM ? "no privilege (CAP_SYS_NICE, or RLIMIT_RTPRIO " + std::to_string(level) + ")"
                                   : std::string("SCHED_FIFO refused: ") + std::strerror(error);
  return outcome;
}

std::string Describe(const Outcome &outcome) {
  if (outcome.level != kOrdinary)
    return "SCHED_FIFO " + std::to_string(outcome.level) +
           (outcome.cpu >= 0 ? " on CPU " + std::to_string(outcome.cpu) : std::string());
  return outcome.refusal.empty() ? "an ordinary thread" : "an ordinary thread (" + outcome.refusal + ")";
}

int IssuerLevel(pid_t process, pid_t thread) {
  sched_param param{};
  if (thread <= 0 || syscall(SYS_tgkill, process, thread, 0) != 0 || sched_getparam(thread, &param) != 0)
    return kOrdinary;
  return std::min(param.sched_priority, kProAudio + 2);
}

Outcome LoopBound::Enter(int level) {
  if (level == wanted_) return outcome_;
  wanted_ = level;
  if (!demoted_) outcome_ = Apply(0, level);
  return outcome_;
}

void LoopBound::Idle() {
  if (demoted_) {
    outcome_ = Apply(0, wanted_);
    demoted_ = false;
  }
  busySince_ = {};
}

bool LoopBound::Working() {
  if (outcome_.level == kOrdinary || demoted_) return false;
  auto now = std::chrono::steady_clock::now();
  if (busySince_ == std::chrono::steady_clock::time_point{}) {
    busySince_ = now;
    return false;
  }
  if (now - busySince_ < bound_) return false;
  Apply(0, kOrdinary);
  demoted_ = true;
  ++demotions_;
  return true;
}

}  // namespace realtime
