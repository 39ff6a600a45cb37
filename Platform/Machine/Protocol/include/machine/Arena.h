// The dispatcher-object arena: one shared memory file that the daemon owns
// and every process maps. Each dispatcher object is a slot whose first word
// is the futex word; waits and signals touch only the arena, while creation,
// names and handles go through the daemon.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace machine {

inline constexpr uint32_t kArenaMagic = 0x414e5254;  // "TRNA"
inline constexpr uint32_t kArenaVersion = 2;
inline constexpr uint32_t kArenaSlots = 8192;
inline constexpr uint32_t kWaitRecords = 2048;
inline constexpr uint32_t kMaxWaitSlots = 64;  // MAXIMUM_WAIT_OBJECTS
inline constexpr size_t kArenaHeaderBytes = 4096;

// Published by the daemon; every clock read of the machine starts here, the
// kernel's too. Real time: the time since boot is the host's monotonic clock
// since `bootMonotonicNs`. Stepped: it is `steppedTime` (100 ns units), which
// the kernel's clock moves. The system time is `bootRealtimeNs` plus it.
inline constexpr uint32_t kClockRealTime = 0;
inline constexpr uint32_t kClockStepped = 1;
struct ClockPage {
  uint32_t mode;
  uint32_t reserved;
  int64_t qpcFrequency;
  int64_t bootMonotonicNs;
  int64_t bootRealtimeNs;
  std::atomic<int64_t> steppedTime;
};
static_assert(sizeof(ClockPage) == 40);

struct ArenaHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t slotCount;
  uint32_t slotBytes;
  ClockPage clock;
};
static_assert(sizeof(ArenaHeader) <= kArenaHeaderBytes);

// word meaning by type:
//   event    0 clear, 1 signalled (flags: kManualReset)
//   mutex    0 free, owner thread id, or kMutexAbandoned; value = recursion
//   thread   0 running, 1 ended; value = exit code
//   process  0 running, 1 ended; value = exit code
//   semaphore  the count; value = maximum count
struct alignas(32) DispatcherSlot {
  std::atomic<uint32_t> word;
  std::atomic<uint32_t> waiters;
  std::atomic<uint32_t> type;
  std::atomic<uint32_t> value;
  std::atomic<uint32_t> flags;
  // A process slot's: raised whenever a handle of this process was closed by
  // a request it may not know of (DuplicateHandle), so that the process
  // drops what it cached about its handle values.
  std::atomic<uint32_t> handleSerial;
  // An event's: when a driver last set it (LatencyProbe.h), for benchmarks.
  std::atomic<uint64_t> kernelSetAt;
};
static_assert(sizeof(DispatcherSlot) == 32 && offsetof(DispatcherSlot, value) == 12 &&
              offsetof(DispatcherSlot, kernelSetAt) == 24);
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

inline constexpr uint32_t kMutexAbandoned = 0x80000000u;
inline constexpr uint32_t kSignalled = 1;

// The slots a sleeping thread counts itself a waiter of, so that the daemon
// can take the counts back when the thread's process dies mid-wait. A
// thread claims a free record (processId 0) for its life. A slot's entry is
// written and `count` raised only after its waiter count was, and `count`
// lowered before the waiter count is: a process killed in between leaves a
// count raised (a spare wake), never one too low (a lost wake).
struct WaitRecord {
  std::atomic<uint32_t> processId;
  std::atomic<uint32_t> count;
  std::atomic<uint32_t> slots[kMaxWaitSlots];
};
static_assert(sizeof(WaitRecord) == 264);

inline constexpr size_t kArenaSlotsBytes = size_t{kArenaSlots} * sizeof(DispatcherSlot);
inline constexpr size_t kArenaBytes = kArenaHeaderBytes + kArenaSlotsBytes + size_t{kWaitRecords} * sizeof(WaitRecord);

inline DispatcherSlot *SlotAt(void *arena, uint32_t index) {
  return reinterpret_cast<DispatcherSlot *>(static_cast<char *>(arena) + kArenaHeaderBytes) + index;
}

inline WaitRecord *WaitRecordAt(void *arena, uint32_t index) {
  return reinterpret_cast<WaitRecord *>(static_cast<char *>(arena) + kArenaHeaderBytes + kArenaSlotsBytes) + index;
}

}  // namespace machine
