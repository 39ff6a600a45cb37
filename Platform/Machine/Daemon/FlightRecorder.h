// The machine's flight recorder: one ring of recent events per kind, stamped
// with machine time, dumped into Logs/ on request (a failing test asks).
// Any thread records (kernel threads log their IRPs); one lock orders them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace machine {

enum class Ring { Objects, Processes, Launches, Registry, Pipes, Irps, Windows, Clipboard, Kernel, Count };

class FlightRecorder {
 public:
  static constexpr size_t kEntriesPerRing = 512;

  explicit FlightRecorder(int64_t bootNs) : bootNs_(bootNs) {}

  void Record(Ring ring, std::string line);
  std::string Dump() const;

 private:
  struct Entry {
    int64_t timeNs;
    std::string line;
  };
  int64_t bootNs_;
  mutable std::mutex lock_;
  std::array<std::deque<Entry>, static_cast<size_t>(Ring::Count)> rings_;
};

}  // namespace machine
