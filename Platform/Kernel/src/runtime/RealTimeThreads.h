// The real-time kernel's own threads (its clock and its DPC threads) run
// above every program's threads where the host allows it
// (<realtime/RealTime.h>). Each enters its level as it starts and reports
// here, so that the host can name the outcome once all of them have.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <realtime/RealTime.h>

namespace Kernel {

// Each loop of a real-time thread works at most this long without a pause
// before it runs as an ordinary thread until it is idle again.
inline constexpr auto RealTimeLoopBound = std::chrono::milliseconds(20);

class RealTimeThreads {
 public:
  // `expected` threads will report.
  explicit RealTimeThreads(size_t expected) : expected_(expected) {}

  void Report(const char *role, const realtime::Outcome &outcome) {
    {
      std::lock_guard guard(lock_);
      entries_.push_back({role, realtime::Describe(outcome)});
    }
    reported_.notify_all();
  }

  // The trace line of a loop that ran into the bound.
  static std::string DemotedLine(const char *role) {
    return std::string(role) + " thread: busy for " + std::to_string(RealTimeLoopBound.count()) +
           " ms without a pause, runs as an ordinary thread until idle";
  }

  // One line: "clock thread: SCHED_FIFO 46; 4 DPC threads: SCHED_FIFO 45",
  // once every thread reported (bounded), or "none" when the kernel's clock
  // is not real-time.
  std::string Summary(std::chrono::milliseconds bound) {
    std::unique_lock guard(lock_);
    reported_.wait_for(guard, bound, [&] { return entries_.size() >= expected_; });
    if (expected_ == 0) return "none (the kernel's clock is not real-time)";
    // The clock first, then the DPC threads, whichever started first.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
      return std::make_tuple(a.role != "clock", a.role, a.description) <
             std::make_tuple(b.role != "clock", b.role, b.description);
    });
    std::string line;
    for (size_t i = 0; i < entries_.size();) {
      size_t same = i + 1;
      while (same < entries_.size() && entries_[same].role == entries_[i].role &&
             entries_[same].description == entries_[i].description)
        ++same;
      if (!line.empty()) line += "; ";
      size_t count = same - i;
      line += (count > 1 ? std::to_string(count) + " " + entries_[i].role + " threads: "
                         : entries_[i].role + " thread: ") +
              entries_[i].description;
      i = same;
    }
    if (entries_.size() < expected_) line += "; " + std::to_string(expected_ - entries_.size()) + " not started";
    return line;
  }

 private:
  struct Entry {
    std::string role;
    std::string description;
  };
  std::mutex lock_;
  std::condition_variable reported_;
  size_t expected_;
  std::vector<Entry> entries_;
};

}  // namespace Kernel
