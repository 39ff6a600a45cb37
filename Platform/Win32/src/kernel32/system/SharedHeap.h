// The process's shared heap: one memory file that this process and the
// machine daemon both map, so that a driver can lock what VirtualAlloc hands
// out. Device requests travel in blocks inside it too. Mapped at first use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include <machine/SharedHeap.h>

namespace win32 {

class SharedHeap {
 public:
  static SharedHeap &Get();

  // Zeroed memory, aligned to `alignment` (a power of two up to a page);
  // null with the last error set.
  void *Allocate(size_t bytes, size_t alignment);
  // Frees what Allocate returned at exactly `address`; false otherwise.
  bool Free(void *address);
  // True while `address` is a block Allocate returned and nobody freed, in
  // the heap mapped now (a process that moved to another machine has a new
  // one).
  bool Holds(const void *address);

  uint64_t OffsetOf(const void *address) const { return static_cast<const char *>(address) - base_.load(); }
  // Null until the heap is first used.
  machine::SharedHeapHeader *Header() const {
    return reinterpret_cast<machine::SharedHeapHeader *>(base_.load(std::memory_order_acquire));
  }

 private:
  bool EnsureMapped();

  std::mutex lock_;
  std::atomic<char *> base_{nullptr};
  uint64_t generation_ = 0;
  std::map<size_t, size_t> free_;  // offset -> bytes
  std::map<size_t, size_t> used_;
};

}  // namespace win32
