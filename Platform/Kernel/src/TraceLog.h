// The runtime's trace: one line per event worth reading after a failure,
// stamped with kernel time; also mirrored to stderr when TAVRA_KERNEL_TRACE is
// set.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

class TraceLog {
 public:
  TraceLog();
  void Add(LONGLONG now, const std::string &line);
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  bool mirror_;
};

}  // namespace Kernel
