/*
 * Stamps each line with kernel time and either passes it to the host's sink or keeps it in memory
 * under the log's lock, optionally also printing it to stderr.
 */
#include "TraceLog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Kernel {

TraceLog::TraceLog(Sink sink) : sink_(std::move(sink)), mirror_(std::getenv("TAVRA_KERNEL_TRACE") != nullptr) {}

void TraceLog::Add(LONGLONG now, const std::string &line) {
  char stamp[40];
  // now is in 100 ns units, 10,000 per millisecond: now = 123456 prints "[12.3456 ms] ".
  std::snprintf(stamp, sizeof stamp, "[%lld.%04lld ms] ", static_cast<long long>(now / 10'000),
                static_cast<long long>(now % 10'000));
  if (sink_) {
    // With a sink nothing is stored and no lock is taken, so Lines() stays empty.
    sink_(stamp + line);
    return;
  }
  std::lock_guard guard(lock_);
  lines_.push_back(stamp + line);
  if (mirror_) std::fprintf(stderr, "kernel: %s\n", lines_.back().c_str());
}

std::vector<std::string> TraceLog::Lines() const {
  std::lock_guard guard(lock_);
  return lines_;
}

void TraceLog::Clear() {
  std::lock_guard guard(lock_);
  lines_.clear();
}

}  // namespace Kernel
