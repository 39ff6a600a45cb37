// A program as the kernel sees it while a driver serves its request: its
// bitness, its shared heap (the only memory a driver may lock and map), and
// its event handles. Lives while the program runs, and after it for as long
// as a request, an open file or a locked range still needs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <kernel/Requestor.h>
#include <machine/SharedHeap.h>

namespace machine {

// What device I/O holds across the machine; every count returns to its
// baseline when programs end, however they end.
struct DeviceCounters {
  std::atomic<uint32_t> files{0};
  std::atomic<uint32_t> requests{0};
  std::atomic<uint32_t> eventReferences{0};
  std::atomic<uint32_t> lockedRanges{0};
  std::atomic<uint32_t> requestors{0};
};

class DeviceRequestor final : public Kernel::Requestor, public std::enable_shared_from_this<DeviceRequestor> {
 public:
  // Resolves an event handle of the process on the daemon's thread.
  using EventResolver = std::function<NTSTATUS(uint32_t processId, HANDLE, ACCESS_MASK, Kernel::UserEventReference **)>;
  using Logger = std::function<void(const std::string &)>;

  DeviceRequestor(uint32_t processId, bool declared32Bit, DeviceCounters &counters, EventResolver resolver, Logger log);
  ~DeviceRequestor() override;

  ULONG ProcessId() const override { return processId_; }
  // Every program here is a 64-bit binary, whatever it declares.
  bool IsAbi32Bit() const override { return false; }
  bool IsDeclared32Bit() const override { return declared32Bit_; }
  void *MapUserRange(const void *address, size_t length) override;
  void UnmapUserRange(const void *address, size_t length) override;
  NTSTATUS ReferenceEvent(HANDLE handle, ACCESS_MASK access, Kernel::UserEventReference **reference) override;

  // Makes the process's heap, which the process maps at clientBase; returns
  // the memory file for the process (the caller closes it), or -1.
  int CreateHeap(uint64_t clientBase, uint64_t bytes);
  bool HasHeap() const { return base_ != nullptr; }
  // The daemon's view of [offset, offset + bytes) of the heap, or null when
  // that range is not inside it.
  void *HeapRange(uint64_t offset, uint64_t bytes) const;
  SharedHeapHeader *HeapHeader() const { return static_cast<SharedHeapHeader *>(base_); }
  // A completion's bytes, written into the heap on a kernel thread, reach
  // the daemon's main thread again only through the process: it sees the
  // completion, reuses the block and sends a new request. That order runs
  // through another process, where the daemon's threads cannot see it, so
  // the daemon orders them itself: every completion written releases, and
  // reading a new request's block acquires.
  void CompletionWritten() { completions_.fetch_add(1, std::memory_order_release); }
  void BeforeReadingBlock() const { (void)completions_.load(std::memory_order_acquire); }

 private:
  uint32_t processId_;
  bool declared32Bit_;
  DeviceCounters &counters_;
  EventResolver resolver_;
  Logger log_;
  void *base_ = nullptr;
  uint64_t clientBase_ = 0;
  uint64_t bytes_ = 0;
  std::atomic<uint64_t> completions_{0};
  std::mutex lock_;
  uint32_t locks_ = 0;
  // Held while a driver has a range locked: the heap stays mapped even
  // after the program is gone.
  std::shared_ptr<DeviceRequestor> keepWhileLocked_;
};

}  // namespace machine
