// Threads that Windows runs above every ordinary program run under the
// host's SCHED_FIFO policy where the host allows it: the kernel's clock
// (timers and the USB bus's frames) above its DPCs above a program's "Pro
// Audio" and time-critical threads. Where the host refuses (no privilege,
// its real-time throttle off, TAVRA_REALTIME=0) or the build is sanitized
// (its runtime's spinning locks would livelock threads of different levels
// on one CPU) they stay ordinary threads and the outcome says why.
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
  int cpu = -1;           // the CPU a real-time thread runs on; -1: any
};

// Why this process's threads cannot run real-time, checked at each request
// (a few reads): empty when they can. TAVRA_REALTIME=0 or a sanitized build
// switches it off; the host's throttle
// (sched_rt_runtime_us) must be on, so that a runaway real-time thread
// leaves the other threads of its CPU their share.
std::string Refusal();

// Runs the Linux thread `tid` (0: the caller) at `level` (kOrdinary: back to
// SCHED_OTHER). A refused level leaves the thread as it was. Children of a
// real-time thread start ordinary (SCHED_RESET_ON_FORK). A thread given a
// real-time level runs on the process's real-time CPU (SetCpu), if any; one
// back to ordinary runs on the CPUs the process had.
Outcome Apply(pid_t tid, int level);

// The CPU every real-time thread of the machine whose system root is `root`
// runs on, so that the threads that hand a period on to each other (the
// kernel's clock, the host's "Pro Audio" thread, the request worker serving
// it) wake each other on their own CPU: a wake sent to another CPU that runs
// an ordinary thread waits for that CPU to take an interrupt, which on a
// loaded or virtual machine takes tens of microseconds to milliseconds.
// TAVRA_REALTIME_CPU=<n> names it ("none": no CPU of their own); otherwise
// one of the CPUs this process may use, chosen from `root`, so that every
// process of the machine finds the same one and machines of different roots
// spread over the CPUs. -1: none.
int MachineCpu(const std::string &root);

// The CPU Apply puts this process's real-time threads on (-1: none, the
// default: they stay where they were).
void SetCpu(int cpu);
int Cpu();

// "SCHED_FIFO 45", "SCHED_FIFO 45 on CPU 3" or "an ordinary thread
// (<refusal>)".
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
