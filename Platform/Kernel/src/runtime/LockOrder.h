// The verifier's lock-order graph: an edge A -> B for every time B was taken
// while A was held; taking B while holding A when B already reaches A closes a
// cycle, which can deadlock.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

class LockOrder {
 public:
  // Returns a description of the cycle, or an empty string.
  std::string OnAcquire(const void *lock, const std::vector<const void *> &held);
  // Drops the locks that lived in freed memory, whose addresses may be reused.
  void Forget(const void *base, size_t bytes);

 private:
  bool Reaches(const void *from, const void *to, std::set<const void *> &seen) const;

  std::mutex lock_;
  std::map<const void *, std::set<const void *>> edges_;
  std::set<std::pair<const void *, const void *>> reported_;
};

}  // namespace Kernel
