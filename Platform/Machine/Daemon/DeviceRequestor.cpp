/*
 * Each requestor stands for one process's device I/O. It creates a memfd-backed heap shared with
 * the client and turns client addresses inside that heap into daemon addresses when drivers lock
 * user ranges. While any range stays locked, it keeps itself alive through a reference to itself.
 * Event handles are resolved through a resolver in the process's name. CreateHeap must succeed
 * before HeapRange or MapUserRange can return anything but null.
 */
#include "DeviceRequestor.h"

#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

namespace machine {

DeviceRequestor::DeviceRequestor(uint32_t processId, bool declared32Bit, DeviceCounters &counters,
                                 EventResolver resolver, Logger log)
    : processId_(processId),
      declared32Bit_(declared32Bit),
      counters_(counters),
      resolver_(std::move(resolver)),
      log_(std::move(log)) {
  // Counts live requestors in the shared counters; the destructor takes the count back down.
  ++counters_.requestors;
}

DeviceRequestor::~DeviceRequestor() {
  if (base_ != nullptr) munmap(base_, bytes_);
  --counters_.requestors;
}

int DeviceRequestor::CreateHeap(uint64_t clientBase, uint64_t bytes) {
  // Only one heap per requestor, of exactly kSharedHeapBytes, at a nonzero client base aligned to
  // 4096.
  if (base_ != nullptr || bytes != kSharedHeapBytes || clientBase == 0 || clientBase % 4096 != 0) return -1;
  // The fd goes to the caller. The daemon's own mapping stays valid after the fd is closed.
  int fd = memfd_create("tavra-shared-heap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  void *base = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                   ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                   : MAP_FAILED;
  if (base == MAP_FAILED) {
    close(fd);
    return -1;
  }
  base_ = base;
  clientBase_ = clientBase;
  bytes_ = bytes;
  return fd;
}

void *DeviceRequestor::HeapRange(uint64_t offset, uint64_t bytes) const {
  // Written as a remainder so it cannot overflow. With bytes_ of 0x100000 and offset 0xFFFF0, 0x10
  // bytes fit and 0x11 bytes give null.
  if (base_ == nullptr || offset > bytes_ || bytes > bytes_ - offset) return nullptr;
  return static_cast<char *>(base_) + offset;
}

void *DeviceRequestor::MapUserRange(const void *address, size_t length) {
  auto begin = reinterpret_cast<uint64_t>(address);
  // The address must lie past the heap's header and inside the heap, and the length must be
  // nonzero and fit in what is left.
  if (base_ == nullptr || begin < clientBase_ + kSharedHeapHeaderBytes || begin - clientBase_ > bytes_ ||
      length > bytes_ - (begin - clientBase_) || length == 0) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "lock refused: process %u, address %p, %zu bytes: not in its shared heap (use VirtualAlloc)",
                  processId_, address, length);
    log_(line);
    return nullptr;
  }
  {
    std::lock_guard guard(lock_);
    // The first lock takes a reference to this object, so it outlives its owner's release while
    // drivers still hold mapped ranges. This needs the requestor to be owned by a shared_ptr.
    if (locks_++ == 0) keepWhileLocked_ = shared_from_this();
  }
  ++counters_.lockedRanges;
  return static_cast<char *>(base_) + (begin - clientBase_);
}

// Only the lock count is used; each call pairs with one successful MapUserRange.
void DeviceRequestor::UnmapUserRange(const void *, size_t) {
  --counters_.lockedRanges;
  std::shared_ptr<DeviceRequestor> last;
  {
    std::lock_guard guard(lock_);
    if (--locks_ == 0) last = std::move(keepWhileLocked_);
  }
}  // `last` may hold the final reference: it goes once the lock is released

NTSTATUS DeviceRequestor::ReferenceEvent(HANDLE handle, ACCESS_MASK access, Kernel::UserEventReference **reference) {
  // The process id is passed along so the handle is looked up in this process's table.
  return resolver_(processId_, handle, access, reference);
}

}  // namespace machine
