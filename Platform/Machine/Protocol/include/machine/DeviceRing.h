// A synchronous device handle's request ring, in the process's shared heap:
// the program posts a request (its IoBlock, as DeviceControlRequest names
// it) and a kernel worker of the daemon that waits on the ring takes and
// dispatches it, without the daemon's loop. The period loop's "buffer
// ready" goes this way.
//
// Everything here can be written by the program at any time, so the daemon
// trusts none of it: it copies an entry once into its own memory and checks
// it as it checks a DeviceControl request, keeps its own count of entries
// taken (`taken` is only told), and never waits on anything the program
// holds. A ring that claims more posted entries than it has room for is
// given up (`ended`), which only ends that program's own fast path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace machine {

inline constexpr uint32_t kDeviceRingEntries = 32;
// A process gets at most this many rings; its other handles use the loop.
inline constexpr uint32_t kMaxDeviceRingsPerProcess = 16;

struct DeviceRingEntry {
  uint64_t block;  // bytes into the shared heap
  uint32_t code;
  uint32_t inputLength;
  uint32_t outputLength;
  uint32_t threadId;  // the issuing thread, for cancels
  uint64_t overlapped;
  uint64_t inputAddress;
  uint64_t outputAddress;
};
static_assert(sizeof(DeviceRingEntry) == 48 && offsetof(DeviceRingEntry, overlapped) == 24);

struct alignas(64) DeviceRing {
  std::atomic<uint32_t> posted;        // program: entries posted (wraps)
  std::atomic<uint32_t> taken;         // daemon: entries taken, so the program knows its room
  std::atomic<uint32_t> serverSleeps;  // daemon: non-zero while its worker may sleep on `posted`
  std::atomic<uint32_t> ended;         // daemon: no longer served; post through the loop
  uint8_t reserved[48];
  DeviceRingEntry entries[kDeviceRingEntries];
};
static_assert(sizeof(DeviceRing) == 64 + 48 * kDeviceRingEntries && offsetof(DeviceRing, entries) == 64);

}  // namespace machine
