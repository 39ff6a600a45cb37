/*
 * Implements a shared-memory pipe as one segment: a PipeRingHeader followed by two byte rings, one
 * for each direction. Each message is stored as a length frame followed by its bytes. head and
 * tail are ever-growing 64-bit offsets that are reduced modulo the capacity only when bytes are
 * copied, so tail minus head is always the space in use. Push, Take, Peek and Clear change plain
 * fields without locking, so they rely on the caller holding PipeRingLock; each successful lock
 * also serves clears posted through PipeRingRequestClear. PipeRingBump advances a direction's
 * futex word and reports whether anyone sleeps on it, so PipeRingWake is needed only in that case.
 */
#include <machine/PipeRing.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <machine/Futex.h>
#include <machine/PipeMessages.h>

namespace machine {

namespace {

// Room for the frames of small messages beyond the data itself.
constexpr uint32_t kFrameRoom = 16 * 1024;
// Quotas above this are served as this much (sparse memory, never touched
// unless used).
constexpr uint32_t kLargestQuota = 1024 * 1024;
// How long a waiter for the lock sleeps before it checks the holder lives.
constexpr int64_t kHolderCheckNs = 20 * 1000 * 1000;
// Set in the lock word while a thread sleeps on it (thread ids stay below).
constexpr uint32_t kLockSleepers = 0x80000000u;

// The thread's id, asked of the kernel once per thread: every ring call
// locks, and a system call per lock showed in each notification's fan-out.
// A forked child's thread has another id, so the fork clears it.
thread_local uint32_t cachedThread = 0;

// Registered to run in the child after fork, so the child's first lock asks the kernel for the
// child's own id instead of reusing the parent's.
void ForgetThreadAfterFork() { cachedThread = 0; }

uint32_t ThisThread() {
  if (cachedThread == 0) {
    // The static initializer registers the fork handler once per process, on the first thread that
    // needs an id.
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetThreadAfterFork) == 0;
    (void)registered;
    // A real thread id is never 0, so 0 means "not yet asked" and the system call happens once per
    // thread.
    cachedThread = static_cast<uint32_t>(syscall(SYS_gettid));
  }
  return cachedThread;
}

// Signal 0 only probes. ESRCH means no thread with that id exists any more, so a lock word left
// behind by a dead holder can be reclaimed. A word of 0 means the lock is free, never that a
// holder is gone.
bool HolderGone(uint32_t thread) { return thread != 0 && kill(static_cast<pid_t>(thread), 0) != 0 && errno == ESRCH; }

uint8_t *Storage(PipeRingHeader &header, PipeRingDirection &direction) {
  return reinterpret_cast<uint8_t *>(&header) + direction.dataOffset;
}

// Writes bytes starting at logical offset at and wraps at the end of the ring. Example: with
// capacity 100, at 290 and 20 bytes, start is 90, so 10 bytes go to 90..99 and 10 to 0..9. When
// nothing wraps, the second memcpy copies zero bytes.
void CopyIn(PipeRingHeader &header, PipeRingDirection &direction, uint64_t at, const void *data, uint32_t bytes) {
  uint8_t *storage = Storage(header, direction);
  uint32_t start = static_cast<uint32_t>(at % direction.capacity);
  uint32_t first = std::min(bytes, direction.capacity - start);
  std::memcpy(storage + start, data, first);
  std::memcpy(storage, static_cast<const uint8_t *>(data) + first, bytes - first);
}

// Mirror of CopyIn, reading across the wrap point the same way.
void CopyOut(PipeRingHeader &header, PipeRingDirection &direction, uint64_t at, void *data, uint32_t bytes) {
  uint8_t *storage = Storage(header, direction);
  uint32_t start = static_cast<uint32_t>(at % direction.capacity);
  uint32_t first = std::min(bytes, direction.capacity - start);
  std::memcpy(data, storage + start, first);
  std::memcpy(static_cast<uint8_t *>(data) + first, storage, bytes - first);
}

// Reads the length frame of the oldest message; callers must have checked that messages is
// nonzero.
uint32_t FrontLength(PipeRingHeader &header, PipeRingDirection &direction) {
  uint32_t length = 0;
  CopyOut(header, direction, direction.head, &length, sizeof(length));
  return length;
}

// clearRequests counts requests and cleared counts those served, so any number of requests posted
// since the last serve collapse into one clear.
void ServeClear(PipeRingDirection &direction) {
  uint32_t requests = direction.clearRequests.load(std::memory_order_acquire);
  if (direction.cleared == requests) return;
  PipeRingClear(direction);
  direction.cleared = requests;
}

void ServeClears(PipeRingHeader &header) {
  ServeClear(header.toServer);
  ServeClear(header.toClient);
}

}  // namespace

// Each ring can hold at least one message of kMaxPipeMessageBytes plus framing. The quota is
// capped at kLargestQuota, raised to that floor, and then kFrameRoom is added; a 4 MiB quota is
// therefore treated as 1 MiB before the floor applies.
uint32_t PipeRingCapacity(uint32_t quota) {
  return std::max(std::min(quota, kLargestQuota), kMaxPipeMessageBytes) + kFrameRoom;
}

size_t PipeRingBytes(uint32_t quotaToServer, uint32_t quotaToClient) {
  return sizeof(PipeRingHeader) + size_t{PipeRingCapacity(quotaToServer)} + PipeRingCapacity(quotaToClient);
}

// toServer's data starts right after the header and toClient's right after toServer's, which
// matches the size PipeRingBytes computed. Fields not set here, such as the lock and the offsets,
// keep whatever the segment already held.
void PipeRingInit(void *segment, uint32_t quotaToServer, uint32_t quotaToClient, bool messageType) {
  auto &header = *static_cast<PipeRingHeader *>(segment);
  header.magic = kPipeRingMagic;
  header.messageType = messageType;
  header.toServer.quota = quotaToServer;
  header.toServer.capacity = PipeRingCapacity(quotaToServer);
  header.toServer.dataOffset = sizeof(PipeRingHeader);
  header.toClient.quota = quotaToClient;
  header.toClient.capacity = PipeRingCapacity(quotaToClient);
  header.toClient.dataOffset = sizeof(PipeRingHeader) + header.toServer.capacity;
}

void PipeRingLock(PipeRingHeader &header) {
  uint32_t self = ThisThread();
  // Makes 100 attempts without sleeping before it starts marking the word and sleeping on it.
  for (int spin = 0;; ++spin) {
    uint32_t seen = 0;
    // 0 means free and any other value is the holder's thread id. Every successful lock serves
    // pending clears before the caller touches the rings.
    if (header.lock.compare_exchange_strong(seen, self, std::memory_order_acquire)) return ServeClears(header);
    if (spin < 100) continue;
    // A sleeper marks the word so that the holder wakes it at unlock.
    uint32_t marked = seen | kLockSleepers;
    // If the word changed before the mark could be set, the loop starts over with a fresh look; if
    // it is already marked, the thread goes straight to sleep.
    if (seen != marked && !header.lock.compare_exchange_strong(seen, marked, std::memory_order_relaxed)) continue;
    std::atomic<uint32_t> *words[] = {&header.lock};
    // Sleeps only while the word still equals the marked value, waking at unlock or after 20 ms.
    // On a timeout with a dead holder, the word is reset to 0; the compare-exchange leaves alone a
    // word that changed in the meantime.
    if (FutexWaitAny(words, &marked, 1, MonotonicNowNs() + kHolderCheckNs) == WaitOutcome::TimedOut &&
        HolderGone(marked & ~kLockSleepers))
      header.lock.compare_exchange_strong(marked, 0, std::memory_order_relaxed);
  }
}

void PipeRingUnlock(PipeRingHeader &header) {
  // The wake system call is made only when a sleeper has marked the word.
  if (header.lock.exchange(0, std::memory_order_release) & kLockSleepers) FutexWakeAll(&header.lock);
}

bool PipeRingBump(PipeRingDirection &direction) {
  // Release order makes ring contents written before the bump visible to a thread that observes
  // the new word value.
  direction.word.fetch_add(1, std::memory_order_release);
  return direction.sleepers.load(std::memory_order_relaxed) != 0;
}

void PipeRingWake(PipeRingDirection &direction) { FutexWakeAll(&direction.word); }

void PipeRingRequestClear(PipeRingDirection &direction) { direction.clearRequests.fetch_add(1); }

// A counter plus a wake lets waiters notice that something was published, however many publishes
// happened while they slept.
void PipeRingPublish(PipeRingHeader &header) {
  header.published.fetch_add(1);
  FutexWakeAll(&header.published);
}

uint32_t PipeRingRoom(const PipeRingDirection &direction) {
  // Subtracting the 64-bit offsets gives the bytes in use, frames included, even after the offsets
  // pass the capacity many times.
  return direction.capacity - static_cast<uint32_t>(direction.tail - direction.head);
}

// The caller must already have seen PipeRingRoom cover kPipeFrameBytes plus bytes. queued counts
// payload bytes only, while tail also advances over the frame.
void PipeRingPush(PipeRingHeader &header, PipeRingDirection &direction, const void *data, uint32_t bytes) {
  CopyIn(header, direction, direction.tail, &bytes, sizeof(bytes));
  CopyIn(header, direction, direction.tail + kPipeFrameBytes, data, bytes);
  direction.tail += kPipeFrameBytes + bytes;
  direction.queued += bytes;
  ++direction.messages;
}

// In byte mode it drains messages until the buffer fills, leaving frontRead set on a partly read
// front message. In message mode it stops after one message and sets more when that message did
// not fit. Example with messages of 10 and 5 bytes and a 12-byte buffer: byte mode returns 12 and
// leaves 3 bytes of the second message, while message mode returns 10. With a 4-byte buffer,
// message mode returns 4 with more true.
uint32_t PipeRingTake(PipeRingHeader &header, PipeRingDirection &direction, bool messageRead, void *buffer,
                      uint32_t bytes, bool *more) {
  uint32_t done = 0;
  *more = false;
  while (direction.messages != 0) {
    uint32_t length = FrontLength(header, direction);
    uint32_t take = std::min(length - direction.frontRead, bytes - done);
    CopyOut(header, direction, direction.head + kPipeFrameBytes + direction.frontRead,
            static_cast<uint8_t *>(buffer) + done, take);
    direction.frontRead += take;
    direction.queued -= take;
    done += take;
    bool whole = direction.frontRead == length;
    if (whole) {
      direction.head += kPipeFrameBytes + length;
      direction.frontRead = 0;
      --direction.messages;
    }
    if (messageRead) {
      *more = !whole;
      break;
    }
    if (done == bytes) break;
  }
  return done;
}

// Reads like PipeRingTake but never moves head or frontRead, starting past the bytes of the front
// message already taken. When the header's messageType is set, it stops after the front message
// and puts into left the bytes of that message that did not fit.
uint32_t PipeRingPeek(PipeRingHeader &header, PipeRingDirection &direction, void *buffer, uint32_t bytes,
                      uint32_t *left) {
  uint32_t done = 0;
  *left = 0;
  uint64_t at = direction.head;
  uint32_t skip = direction.frontRead;
  for (uint32_t message = 0; message < direction.messages; ++message) {
    uint32_t length = 0;
    CopyOut(header, direction, at, &length, sizeof(length));
    uint32_t take = std::min(length - skip, bytes - done);
    if (take != 0)
      CopyOut(header, direction, at + kPipeFrameBytes + skip, static_cast<uint8_t *>(buffer) + done, take);
    done += take;
    if (header.messageType) {
      *left = length - skip - take;
      break;
    }
    if (done == bytes) break;
    at += kPipeFrameBytes + length;
    skip = 0;
  }
  return done;
}

// Drops everything by moving head up to tail; both offsets keep growing from there rather than
// returning to zero.
void PipeRingClear(PipeRingDirection &direction) {
  direction.head = direction.tail;
  direction.messages = 0;
  direction.queued = 0;
  direction.frontRead = 0;
}

}  // namespace machine
