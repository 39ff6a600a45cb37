#include <realtime/RealTime.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace realtime {

std::string Refusal() {
  if (const char *switched = std::getenv("TAVRA_REALTIME"); switched != nullptr && std::strcmp(switched, "0") == 0)
    return "switched off (TAVRA_REALTIME=0)";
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
    return outcome;
  }
  if (outcome.refusal = Refusal(); !outcome.refusal.empty()) return outcome;
  param.sched_priority = level;
  if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) {
    outcome.level = level;
    return outcome;
  }
  int error = errno;
  outcome.refusal = error == EPERM ? "no privilege (CAP_SYS_NICE, or RLIMIT_RTPRIO " + std::to_string(level) + ")"
                                   : std::string("SCHED_FIFO refused: ") + std::strerror(error);
  return outcome;
}

std::string Describe(const Outcome &outcome) {
  if (outcome.level != kOrdinary) return "SCHED_FIFO " + std::to_string(outcome.level);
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
