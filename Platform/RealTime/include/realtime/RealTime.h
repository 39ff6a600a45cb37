// Threads that Windows runs above every ordinary program run under the
// host's SCHED_FIFO policy where the host allows it: the kernel's clock
// (timers and the USB bus's frames) above its DPCs above a program's "Pro
// Audio" and time-critical threads. Where the host refuses (no privilege,
// its real-time throttle off, TAVRA_REALTIME=0) they stay ordinary threads
// and the outcome says why.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace realtime {

// SCHED_FIFO levels (1..99), all below the host's threaded interrupts (50).
inline constexpr int kKernelClock = 46;
inline constexpr int kKernelDpc = 45;
// "Pro Audio" at AVRT_PRIORITY_NORMAL; each class priority step (-2..2) is
// one level.
inline constexpr int kProAudio = 40;
inline constexpr int kTimeCritical = 30;
// An ordinary thread (SCHED_OTHER).
inline constexpr int kOrdinary = 0;

struct Outcome {
  int level = kOrdinary;  // the level the thread runs at now
  std::string refusal;    // why a real-time level was not given; empty otherwise
};

// Why this process's threads cannot run real-time, checked at each request
// (a few reads): empty when they can. TAVRA_REALTIME=0 switches it off; the host's throttle
// (sched_rt_runtime_us) must be on, so that a runaway real-time thread
// leaves the other threads of its CPU their share.
std::string Refusal();

// Runs the Linux thread `tid` (0: the caller) at `level` (kOrdinary: back to
// SCHED_OTHER). A refused level leaves the thread as it was. Children of a
// real-time thread start ordinary (SCHED_RESET_ON_FORK).
Outcome Apply(pid_t tid, int level);

// "SCHED_FIFO 45" or "an ordinary thread (<refusal>)".
std::string Describe(const Outcome &outcome);

// The real-time level of `thread` (Linux ids) of `process`, at most the
// programs' highest (kProAudio + 2); kOrdinary for an ordinary thread or one
// not of that process. A request served for a program's thread runs at this
// level, as a device control runs in its issuer's thread on Windows.
int IssuerLevel(pid_t process, pid_t thread);

// Keeps a real-time loop from holding its CPU: a thread that works longer
// than `bound` without going idle runs as an ordinary thread until it next
// goes idle. Used by the thread that runs the loop.
class LoopBound {
 public:
  explicit LoopBound(std::chrono::milliseconds bound) : bound_(bound) {}
  // The calling thread runs at `level` from now on (a demoted one once it
  // is idle); applied only when it changes.
  Outcome Enter(int level);
  // The loop is about to wait for work: a demoted thread gets its level back.
  void Idle();
  // Between two pieces of work: true when the thread has just been demoted.
  bool Working();
  uint64_t Demotions() const { return demotions_; }

 private:
  std::chrono::milliseconds bound_;
  int wanted_ = kOrdinary;
  Outcome outcome_;
  bool demoted_ = false;
  uint64_t demotions_ = 0;
  std::chrono::steady_clock::time_point busySince_{};
};

}  // namespace realtime
