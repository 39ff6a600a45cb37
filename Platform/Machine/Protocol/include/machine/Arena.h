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
inline constexpr uint32_t kArenaVersion = 1;
inline constexpr uint32_t kArenaSlots = 8192;
inline constexpr size_t kArenaHeaderBytes = 4096;

// Published by the daemon; every clock read of the machine starts here. In
// real-time mode the clocks are the host's monotonic and real-time clocks.
struct ClockPage {
  uint32_t mode;  // 0 real time
  uint32_t reserved;
  int64_t qpcFrequency;
  int64_t bootMonotonicNs;
  int64_t bootRealtimeNs;
};
static_assert(sizeof(ClockPage) == 32);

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
struct alignas(32) DispatcherSlot {
  std::atomic<uint32_t> word;
  std::atomic<uint32_t> waiters;
  std::atomic<uint32_t> type;
  std::atomic<uint32_t> value;
  std::atomic<uint32_t> flags;
  uint32_t reserved[3];
};
static_assert(sizeof(DispatcherSlot) == 32 && offsetof(DispatcherSlot, value) == 12);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

inline constexpr uint32_t kMutexAbandoned = 0x80000000u;
inline constexpr uint32_t kSignalled = 1;

inline constexpr size_t kArenaBytes = kArenaHeaderBytes + size_t{kArenaSlots} * sizeof(DispatcherSlot);

inline DispatcherSlot *SlotAt(void *arena, uint32_t index) {
  return reinterpret_cast<DispatcherSlot *>(static_cast<char *>(arena) + kArenaHeaderBytes) + index;
}

}  // namespace machine
