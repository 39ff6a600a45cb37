// The shared memory of one pipe instance: a ring of messages per direction
// that both ends' processes map, so that data moves from process to process
// without the daemon. The daemon creates the segment, hands it to an end on
// request (PipeAttach) and writes the states it decides (listening,
// connected, disconnected, an end closed, the read modes) into the header;
// the ends move data under the segment's lock and sleep on a direction's
// futex word, which every change of that direction or of the states bumps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace machine {

inline constexpr uint32_t kPipeRingMagic = 0x474e5250;  // "PRNG"
// Each message is stored as its length, then its bytes.
inline constexpr uint32_t kPipeFrameBytes = 4;

enum class PipeRingState : uint32_t { Listening, Connected, Disconnected };

struct PipeRingEnd {
  uint32_t open;  // the end exists (cleared when its last handle closes)
  uint32_t canRead;
  uint32_t canWrite;
  uint32_t messageRead;
  uint32_t nowait;
  uint32_t reserved;
};
static_assert(sizeof(PipeRingEnd) == 24);

// The messages flowing towards one end; positions grow without wrapping and
// are taken modulo the capacity.
struct PipeRingDirection {
  std::atomic<uint32_t> word;      // futex: bumped on every change
  std::atomic<uint32_t> sleepers;  // threads asleep on word
  uint32_t quota;                  // the reader's buffer size
  uint32_t capacity;               // bytes of ring storage
  uint64_t head;                   // first byte of the front message's frame
  uint64_t tail;                   // where the next frame goes
  uint32_t messages;
  uint32_t queued;      // message bytes not yet read
  uint32_t frontRead;   // bytes of the front message already read
  uint32_t readers;     // reads waiting for data
  uint32_t writers;     // writes waiting for room
  uint32_t dataOffset;  // of the storage, from the segment's start
};
static_assert(sizeof(PipeRingDirection) == 56 && offsetof(PipeRingDirection, head) == 16);

struct PipeRingHeader {
  uint32_t magic;
  std::atomic<uint32_t> lock;  // 0 free, else the holder's thread id
  PipeRingState state;         // of the server end
  uint32_t generation;         // bumped when a client connects or is cut off
  uint32_t messageType;
  uint32_t reserved;
  PipeRingEnd server;
  PipeRingEnd client;
  PipeRingDirection toServer;
  PipeRingDirection toClient;
};
static_assert(sizeof(PipeRingHeader) == 184 && offsetof(PipeRingHeader, toServer) == 72);

// Storage for one direction: the larger of the quota and one longest
// message, and the frames of many small messages.
uint32_t PipeRingCapacity(uint32_t quota);
size_t PipeRingBytes(uint32_t quotaToServer, uint32_t quotaToClient);
// Lays out a fresh segment of PipeRingBytes(...) zeroed bytes.
void PipeRingInit(void *segment, uint32_t quotaToServer, uint32_t quotaToClient, bool messageType);

// The segment's lock, held only while a call looks at or moves data (never
// while sleeping). A holder that died is detected and the lock taken over;
// writers commit positions last, so a half-written frame is never seen.
void PipeRingLock(PipeRingHeader &header);
void PipeRingUnlock(PipeRingHeader &header);

class PipeRingGuard {
 public:
  explicit PipeRingGuard(PipeRingHeader &header) : header_(header) { PipeRingLock(header_); }
  ~PipeRingGuard() { PipeRingUnlock(header_); }
  PipeRingGuard(const PipeRingGuard &) = delete;
  PipeRingGuard &operator=(const PipeRingGuard &) = delete;

 private:
  PipeRingHeader &header_;
};

// Under the lock: bumps the direction's word; true when someone sleeps on
// it (wake it with PipeRingWake after unlocking).
bool PipeRingBump(PipeRingDirection &direction);
void PipeRingWake(PipeRingDirection &direction);

// Under the lock: the frame storage, free room, and the queue operations.
uint32_t PipeRingRoom(const PipeRingDirection &direction);
// Appends one message (room checked by the caller).
void PipeRingPush(PipeRingHeader &header, PipeRingDirection &direction, const void *data, uint32_t bytes);
// Reads as ReadFile does: one message (or its first part, keeping the rest,
// *more set) in message read mode, bytes across messages in byte read mode.
uint32_t PipeRingTake(PipeRingHeader &header, PipeRingDirection &direction, bool messageRead, void *buffer,
                      uint32_t bytes, bool *more);
void PipeRingClear(PipeRingDirection &direction);

}  // namespace machine
