/*
 * Keeps a bounded list of recent timestamped lines for each kind of event and renders every list
 * as text. Record stamps the line with time since boot and appends it under the one lock. Dump
 * reads all lists under the same lock, in the order of the Ring enum.
 */
#include "FlightRecorder.h"

#include <cstdio>

#include <machine/Futex.h>

namespace machine {

namespace {
constexpr const char *kRingNames[] = {"objects", "processes", "launches", "registry writes", "pipes", "irps", "windows",
                                     "clipboard", "kernel trace"};
// Dump indexes kRingNames by ring number, so this keeps the names in step with Ring.
static_assert(std::size(kRingNames) == static_cast<size_t>(Ring::Count));
}  // namespace

void FlightRecorder::Record(Ring ring, std::string line) {
  int64_t now = MonotonicNowNs() - bootNs_;
  std::lock_guard guard(lock_);
  auto &entries = rings_[static_cast<size_t>(ring)];
  // Once a list holds 512 entries the oldest is dropped first, so only the latest 512 remain.
  if (entries.size() == kEntriesPerRing) entries.pop_front();
  entries.push_back({now, std::move(line)});
}

std::string FlightRecorder::Dump() const {
  std::string out;
  std::lock_guard guard(lock_);
  for (size_t ring = 0; ring < rings_.size(); ++ring) {
    out += "== ";
    out += kRingNames[ring];
    out += '\n';
    for (const Entry &entry : rings_[ring]) {
      char stamp[32];
      // For example, 1500000 ns prints as "    0.001500 ": seconds to the microsecond, padded to
      // 12 characters.
      std::snprintf(stamp, sizeof(stamp), "%12.6f ", static_cast<double>(entry.timeNs) / 1e9);
      out += stamp;
      out += entry.line;
      out += '\n';
    }
  }
  return out;
}

}  // namespace machine
