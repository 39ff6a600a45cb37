// A process's shared heap: one memory file that the process and the daemon
// both map. VirtualAlloc hands out its pages, so a driver in the daemon can
// lock and write user buffers without copies; device requests travel and
// complete in blocks inside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace machine {

inline constexpr size_t kSharedHeapBytes = size_t{64} << 20;
inline constexpr size_t kSharedHeapHeaderBytes = 4096;

struct SharedHeapHeader {
  // Counts completions of requests that asked to be told (overlapped ones);
  // the process's completion thread sleeps on it.
  std::atomic<uint32_t> completions;
  std::atomic<uint32_t> waiters;
  // Raised by the program after it changed one of its threads' host
  // scheduling, and when a thread that had a real-time level ended (its id
  // may be reused): a ring worker reads an issuer's level again only then.
  std::atomic<uint32_t> schedulingSerial;
};

enum IoBlockState : uint32_t { kIoPending = 0, kIoComplete = 1 };

// One device request: the input, then the output at OutputOffset; the daemon
// reads both when it accepts the request and writes the output, the status
// and the byte count back before it marks the block complete.
struct IoBlock {
  std::atomic<uint32_t> state;
  int32_t status;
  uint64_t information;
  uint32_t inputLength;
  uint32_t outputLength;
  std::atomic<uint32_t> waiters;  // non-zero once the caller may sleep on state
  uint32_t reserved;
  // When the daemon handed the request to its driver (LatencyProbe.h), for
  // benchmarks.
  uint64_t dispatchedAt;
  uint64_t padding;  // the input starts 16-byte aligned

  // In 64 bits: lengths near 2^32 must not wrap to a small block. A block
  // larger than kSharedHeapBytes cannot exist and is refused on both sides.
  static constexpr uint64_t OutputOffset(uint32_t inputLength) {
    return sizeof(IoBlock) + ((uint64_t{inputLength} + 15u) & ~uint64_t{15});
  }
  static constexpr uint64_t Bytes(uint32_t inputLength, uint32_t outputLength) {
    return OutputOffset(inputLength) + outputLength;
  }
  uint8_t *Input() { return reinterpret_cast<uint8_t *>(this + 1); }
  uint8_t *Output() { return reinterpret_cast<uint8_t *>(this) + OutputOffset(inputLength); }
};
static_assert(sizeof(IoBlock) == 48 && offsetof(IoBlock, inputLength) == 16 && offsetof(IoBlock, dispatchedAt) == 32);

}  // namespace machine
