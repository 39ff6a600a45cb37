// The shared memory of one pipe instance: a ring of messages per direction
// that both ends' processes map, so that data moves from process to process
// without the daemon. The daemon creates the segment, hands it to an end on
// request (PipeAttach) and publishes the states it decides (listening,
// connected, disconnected, an end closed, the read modes) into the header;
// the ends move data under the segment's lock and sleep on a direction's
// futex word and on the header's published word.
//
// The daemon never takes the lock: a program can hold it (a thread stopped
// inside ReadFile, a hostile program), and the daemon must not wait on a
// program. It stores the states as atomics, asks for a direction to be
// emptied by bumping its clear requests (the next end that takes the lock
// empties it), then bumps `published` and wakes its sleepers.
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
  std::atomic<uint32_t> open;  // the end exists (cleared when its last handle closes)
  std::atomic<uint32_t> canRead;
  std::atomic<uint32_t> canWrite;
  std::atomic<uint32_t> messageRead;
  std::atomic<uint32_t> nowait;
  std::atomic<uint32_t> overlapped;  // opened with FILE_FLAG_OVERLAPPED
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
  std::atomic<uint32_t> clearRequests;  // bumped by the daemon
  uint32_t cleared;                     // the requests served, under the lock
};
static_assert(sizeof(PipeRingDirection) == 64 && offsetof(PipeRingDirection, head) == 16);

struct PipeRingHeader {
  uint32_t magic;
  std::atomic<uint32_t> lock;          // 0 free, else the holder's thread id
  std::atomic<PipeRingState> state;    // of the server end
  std::atomic<uint32_t> generation;    // bumped when a client connects or is cut off
  uint32_t messageType;
  std::atomic<uint32_t> published;     // bumped by the daemon after each change
  PipeRingEnd server;
  PipeRingEnd client;
  PipeRingDirection toServer;
  PipeRingDirection toClient;
};
static_assert(sizeof(PipeRingHeader) == 200 && offsetof(PipeRingHeader, toServer) == 72);

// Storage for one direction: the larger of the quota and one longest
// message, and the frames of many small messages.
uint32_t PipeRingCapacity(uint32_t quota);
size_t PipeRingBytes(uint32_t quotaToServer, uint32_t quotaToClient);
// Lays out a fresh segment of PipeRingBytes(...) zeroed bytes.
void PipeRingInit(void *segment, uint32_t quotaToServer, uint32_t quotaToClient, bool messageType);

// The segment's lock, held only while a call looks at or moves data (never
// while sleeping). A holder that died is detected and the lock taken over;
// writers commit positions last, so a half-written frame is never seen.
// Taking it empties the directions the daemon asked to be emptied. Only the
// ends take it, never the daemon.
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

// The daemon, without the lock: asks for the direction to be emptied (by
// the next end that locks), and announces a change of the states.
void PipeRingRequestClear(PipeRingDirection &direction);
void PipeRingPublish(PipeRingHeader &header);

// Under the lock: the frame storage, free room, and the queue operations.
uint32_t PipeRingRoom(const PipeRingDirection &direction);
// Appends one message (room checked by the caller).
void PipeRingPush(PipeRingHeader &header, PipeRingDirection &direction, const void *data, uint32_t bytes);
// Reads as ReadFile does: one message (or its first part, keeping the rest,
// *more set) in message read mode, bytes across messages in byte read mode.
uint32_t PipeRingTake(PipeRingHeader &header, PipeRingDirection &direction, bool messageRead, void *buffer,
                      uint32_t bytes, bool *more);
// Copies as PeekNamedPipe does, taking nothing: the front message's unread
// part on a message pipe (*left: what the buffer did not hold), bytes across
// messages on a byte pipe.
uint32_t PipeRingPeek(PipeRingHeader &header, PipeRingDirection &direction, void *buffer, uint32_t bytes,
                      uint32_t *left);
void PipeRingClear(PipeRingDirection &direction);

}  // namespace machine
