#include "PipeRingEnd.h"

#include "LastError.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

#include <machine/Futex.h>
#include <machine/PipeMessages.h>
#include <machine/PipeRing.h>
#include <win32/machine.h>

#include "MachineLink.h"

namespace win32 {

using namespace machine;

namespace {

// LinkError's answer for a peer that closed, where the caller decides.
constexpr uint32_t kClosing = 0xFFFFFFFFu;

// One end's view of its instance's segment.
class RingEnd {
 public:
  RingEnd(void *base, size_t bytes, bool server, uint32_t generation, uint32_t serial, uint64_t link)
      : header_(*static_cast<PipeRingHeader *>(base)),
        bytes_(bytes),
        server_(server),
        generation_(generation),
        serial_(serial),
        link_(link) {}
  ~RingEnd() { munmap(&header_, bytes_); }
  RingEnd(const RingEnd &) = delete;
  RingEnd &operator=(const RingEnd &) = delete;

  bool Matches(uint32_t serial, uint64_t link) const { return serial_ == serial && link_ == link; }
  PipeRingHeader &header() { return header_; }
  const PipeRingEnd &own() const { return server_ ? header_.server : header_.client; }
  PipeRingDirection &incoming() { return server_ ? header_.toServer : header_.toClient; }
  PipeRingDirection &outgoing() { return server_ ? header_.toClient : header_.toServer; }

  // Under the lock: a client end that the server cut off is not connected,
  // whatever its rights were (the daemon clears them with the cut).
  // A request queued behind others finds its end closed meanwhile.
  uint32_t AccessError(bool write) const {
    if (!server_ && header_.generation != generation_) return ERROR_PIPE_NOT_CONNECTED;
    if (!own().open) return ERROR_OPERATION_ABORTED;
    return (write ? own().canWrite : own().canRead) ? 0 : ERROR_ACCESS_DENIED;
  }

  // Under the lock: the error of a call that needs a connected pipe
  // (closingError once the peer closed), 0 when connected. An end closed
  // while this call waited ends it as aborted.
  uint32_t LinkError(uint32_t closingError) const {
    if (!server_) {
      if (header_.generation != generation_) return ERROR_PIPE_NOT_CONNECTED;
      if (!header_.client.open) return ERROR_OPERATION_ABORTED;
      return header_.server.open ? 0 : closingError;
    }
    if (!header_.server.open) return ERROR_OPERATION_ABORTED;
    switch (header_.state.load()) {
      case PipeRingState::Listening:
        return ERROR_PIPE_LISTENING;
      case PipeRingState::Disconnected:
        return ERROR_PIPE_NOT_CONNECTED;
      default:
        return header_.client.open ? 0 : closingError;
    }
  }

  // Under the lock: sleeps until the direction changes, the daemon
  // publishes a change or *cancel is set, without the lock. `published` is
  // what the caller read right after it locked, before it looked at the
  // states: a change published since then ends the sleep at once. It is read
  // again here. False when the sleep was cancelled.
  bool Sleep(PipeRingDirection &direction, uint32_t &published, std::atomic<uint32_t> *cancel) {
    uint32_t seen[] = {direction.word.load(std::memory_order_acquire), published, 0};
    direction.sleepers.fetch_add(1, std::memory_order_relaxed);
    PipeRingUnlock(header_);
    std::atomic<uint32_t> *words[] = {&direction.word, &header_.published, cancel};
    FutexWaitAny(words, seen, cancel ? 3 : 2, -1);
    Lock(published);
    direction.sleepers.fetch_sub(1, std::memory_order_relaxed);
    return !cancel || cancel->load(std::memory_order_acquire) == 0;
  }

  // Locks and reads the published word, before any state is looked at.
  void Lock(uint32_t &published) {
    PipeRingLock(header_);
    published = header_.published.load();
  }

  // Unlocks, waking the direction's sleepers when it changed.
  void Unlock(PipeRingDirection *changed) {
    bool wake = changed && PipeRingBump(*changed);
    PipeRingUnlock(header_);
    if (wake) PipeRingWake(*changed);
  }

 private:
  PipeRingHeader &header_;
  size_t bytes_;
  bool server_;
  uint32_t generation_;
  uint32_t serial_;
  uint64_t link_;
};

// The ends this process attached to, by handle value; an entry is used only
// while the handle still names the same end (its serial in the arena slot).
class RingEnds {
 public:
  std::shared_ptr<RingEnd> For(HANDLE pipe);

 private:
  std::shared_ptr<RingEnd> Attach(HANDLE pipe, uint32_t serial, uint64_t link);

  std::mutex lock_;
  std::unordered_map<HANDLE, std::shared_ptr<RingEnd>> ends_;
};

std::shared_ptr<RingEnd> RingEnds::For(HANDLE pipe) {
  MachineLink &link = MachineLink::Get();
  HandleTarget target;
  if (!link.Resolve(pipe, ObjectType::Pipe, target)) return nullptr;
  uint32_t serial = target.slot->value.load(std::memory_order_acquire);
  uint64_t generation = link.generation();
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = ends_.find(pipe);
    if (found != ends_.end() && found->second->Matches(serial, generation)) return found->second;
  }
  return Attach(pipe, serial, generation);
}

std::shared_ptr<RingEnd> RingEnds::Attach(HANDLE pipe, uint32_t serial, uint64_t link) {
  PipeRequest request{HeaderFor<PipeRequest>(Op::PipeAttach), reinterpret_cast<uint64_t>(pipe), 0, 0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  int fd = -1;
  if (!MachineLink::Get().Call(&request, sizeof(request), reply, &error, &fd)) return nullptr;
  if (error == 0 && (fd < 0 || reply.size() < sizeof(PipeAttachReply))) error = ERROR_INVALID_PARAMETER;
  void *base = MAP_FAILED;
  PipeAttachReply answer{};
  if (error == 0) {
    answer = *reinterpret_cast<const PipeAttachReply *>(reply.data());
    base = mmap(nullptr, answer.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) error = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (fd >= 0) close(fd);
  if (error) {
    SetLastError(error);
    return nullptr;
  }
  auto end = std::make_shared<RingEnd>(base, answer.bytes, answer.server != 0, answer.generation, serial, link);
  std::lock_guard<std::mutex> guard(lock_);
  ends_[pipe] = end;
  return end;
}

RingEnds &Ends() {
  static RingEnds ends;
  return ends;
}

// A blocking write goes in when it fits the quota, when the queue is empty
// (a message longer than the quota) or when a read waits for it; never past
// the ring's storage.
bool Fits(const PipeRingDirection &out, uint32_t bytes, bool nowait) {
  if (PipeRingRoom(out) < kPipeFrameBytes + bytes) return false;
  return out.queued + bytes <= out.quota || (out.readers != 0 && out.messages == 0) || (!nowait && out.queued == 0);
}

}  // namespace

DWORD RingRead(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, DWORD *bytesRead, const RingWait &wait) {
  *bytesRead = 0;
  std::shared_ptr<RingEnd> end = Ends().For(pipe);
  if (!end) return GetLastError();
  PipeRingHeader &header = end->header();
  PipeRingDirection &in = end->incoming();
  uint32_t published;
  end->Lock(published);
  if (uint32_t denied = end->AccessError(false)) {
    PipeRingUnlock(header);
    return denied;
  }
  for (bool first = true;; first = false) {
    // A closing pipe still gives what was queued before the close.
    uint32_t error = end->LinkError(kClosing);
    if ((error == 0 || error == kClosing) && in.messages != 0) {
      bool more = false;
      *bytesRead = PipeRingTake(header, in, end->own().messageRead, buffer, bytesToRead, &more);
      end->Unlock(&in);
      return more ? ERROR_MORE_DATA : 0;
    }
    if (error == kClosing) error = ERROR_BROKEN_PIPE;
    if (error == 0 && first && end->own().nowait) error = ERROR_NO_DATA;
    if (error == 0 && !wait.mayWait) error = kRingWouldWait;
    if (error) {
      PipeRingUnlock(header);
      return error;
    }
    // A writer that waits for room may now go straight to this read.
    ++in.readers;
    if (in.writers != 0 && PipeRingBump(in)) PipeRingWake(in);
    bool awake = end->Sleep(in, published, wait.cancel);
    --in.readers;
    if (!awake) {
      PipeRingUnlock(header);
      return ERROR_OPERATION_ABORTED;
    }
  }
}

DWORD RingWrite(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, DWORD *bytesWritten, const RingWait &wait) {
  *bytesWritten = 0;
  std::shared_ptr<RingEnd> end = Ends().For(pipe);
  if (!end) return GetLastError();
  PipeRingHeader &header = end->header();
  PipeRingDirection &out = end->outgoing();
  uint32_t published;
  end->Lock(published);
  // Writing to a pipe whose peer closed answers as Windows does for a
  // closing pipe.
  uint32_t error = end->AccessError(true);
  if (error == 0) error = end->LinkError(ERROR_NO_DATA);
  if (error || (bytesToWrite == 0 && !header.messageType)) {
    PipeRingUnlock(header);
    return error;
  }
  bool nowait = end->own().nowait;
  uint32_t count = bytesToWrite;
  if (out.writers != 0 || !Fits(out, count, nowait)) {
    if (nowait) {
      // A message that does not fit is not written at all; a byte stream
      // takes what fits.
      uint32_t room = out.quota > out.queued ? out.quota - out.queued : 0;
      uint32_t storage = PipeRingRoom(out) > kPipeFrameBytes ? PipeRingRoom(out) - kPipeFrameBytes : 0;
      count = header.messageType || out.writers != 0 ? 0 : std::min({room, storage, count});
    } else if (!wait.mayWait) {
      PipeRingUnlock(header);
      return kRingWouldWait;
    } else {
      ++out.writers;
      do {
        error = end->Sleep(out, published, wait.cancel) ? end->LinkError(ERROR_NO_DATA) : ERROR_OPERATION_ABORTED;
      } while (!error && !Fits(out, count, false));
      --out.writers;
      if (error) {
        // A flush behind this write looks again.
        end->Unlock(&out);
        return error;
      }
    }
  }
  // An empty write on a message pipe is an empty message.
  bool written = count != 0 || bytesToWrite == 0;
  if (written) PipeRingPush(header, out, buffer, count);
  end->Unlock(written ? &out : nullptr);
  *bytesWritten = count;
  return 0;
}

BOOL RingFlush(HANDLE pipe) {
  std::shared_ptr<RingEnd> end = Ends().For(pipe);
  if (!end) return FALSE;
  PipeRingHeader &header = end->header();
  PipeRingDirection &out = end->outgoing();
  uint32_t published;
  end->Lock(published);
  uint32_t error = end->LinkError(ERROR_BROKEN_PIPE);
  // Done once the peer read everything written, or closed (which discards
  // the rest).
  while (!error && (out.messages != 0 || out.writers != 0)) {
    end->Sleep(out, published, nullptr);
    error = end->LinkError(kClosing);
  }
  PipeRingUnlock(header);
  return error && error != kClosing ? Failed(error) : TRUE;
}

BOOL RingPeek(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalAvailable,
              LPDWORD leftThisMessage) {
  std::shared_ptr<RingEnd> end = Ends().For(pipe);
  if (!end) return FALSE;
  PipeRingHeader &header = end->header();
  PipeRingDirection &in = end->incoming();
  uint32_t published;
  end->Lock(published);
  uint32_t error = end->AccessError(false);
  if (error == 0) error = end->LinkError(kClosing);
  // After the peer closed, what it sent is still there to see.
  if (error == kClosing) error = in.messages != 0 ? 0 : ERROR_BROKEN_PIPE;
  uint32_t left = 0, total = in.queued;
  // A listening server end has no pipe to look into yet.
  if (error == ERROR_PIPE_LISTENING) error = ERROR_BAD_PIPE;
  uint32_t got = error == 0 ? PipeRingPeek(header, in, buffer, buffer ? bufferSize : 0, &left) : 0;
  PipeRingUnlock(header);
  if (error) return Failed(error);
  if (bytesRead) *bytesRead = got;
  if (totalAvailable) *totalAvailable = total;
  if (leftThisMessage) *leftThisMessage = left;
  return TRUE;
}

bool RingModes(HANDLE pipe, bool *overlapped, bool *nowait) {
  std::shared_ptr<RingEnd> end = Ends().For(pipe);
  if (!end) return false;
  *overlapped = end->own().overlapped.load() != 0;
  *nowait = end->own().nowait.load() != 0;
  return true;
}

}  // namespace win32

LONG TavraPipePeerReadsWaiting(HANDLE pipe) {
  std::shared_ptr<win32::RingEnd> end = win32::Ends().For(pipe);
  if (!end) return -1;
  machine::PipeRingLock(end->header());
  const LONG readers = static_cast<LONG>(end->outgoing().readers);
  machine::PipeRingUnlock(end->header());
  return readers;
}

BOOL TavraPipeHoldRingLock(HANDLE pipe, BOOL hold) {
  std::shared_ptr<win32::RingEnd> end = win32::Ends().For(pipe);
  if (!end) return FALSE;
  if (hold)
    machine::PipeRingLock(end->header());
  else
    machine::PipeRingUnlock(end->header());
  return TRUE;
}
