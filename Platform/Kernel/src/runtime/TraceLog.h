// The runtime's trace: one line per event worth reading after a failure,
// stamped with kernel time; also mirrored to stderr when TAVRA_KERNEL_TRACE is
// set. A host's sink, when given, takes every line instead.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

class TraceLog {
 public:
  using Sink = std::function<void(const std::string &line)>;

  explicit TraceLog(Sink sink = {});
  void Add(LONGLONG now, const std::string &line);
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  Sink sink_;
  bool mirror_;
};

}  // namespace Kernel
