// Request rings of synchronous device handles (DeviceService.h,
// <machine/DeviceRing.h>): a worker per ring waits on what its program
// posts and dispatches it, so a request that finds its file idle costs one
// futex wake each way and no trip through the daemon's loop.
#include "DeviceService.h"
#include "DeviceServiceParts.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <kernel/Host.h>
#include <machine/Futex.h>
#include <realtime/RealTime.h>
#include <winerror.h>

namespace machine {

// Loop thread. The ring's memory must lie in the caller's heap; the handle
// must be a synchronous device file of the caller.
void DeviceService::AttachRing(const Request &request, Reply &reply) {
  const auto &body = request.As<AttachDeviceRingRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  File *file = FileOf(process, body.handle);
  if (file == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
  if (!file->synchronous) return reply.Fail(ERROR_NOT_SUPPORTED);
  if (rings_.count({process->processId, body.handle}) != 0) return reply.Fail(ERROR_ALREADY_EXISTS);
  if (RingsOf(process->processId, nullptr).size() >= kMaxDeviceRingsPerProcess)
    return reply.Fail(ERROR_NO_SYSTEM_RESOURCES);
  std::shared_ptr<DeviceRequestor> requestor = RequestorFor(process);
  auto *shared = body.ring % alignof(DeviceRing) == 0 && body.ring >= kSharedHeapHeaderBytes
                     ? static_cast<DeviceRing *>(requestor->HeapRange(body.ring, sizeof(DeviceRing)))
                     : nullptr;
  if (shared == nullptr) return reply.Fail(ERROR_INVALID_PARAMETER);
  auto ring = std::make_shared<RequestRing>();
  ring->file = file;
  ring->requestor = std::move(requestor);
  ring->processId = process->processId;
  ring->handle = body.handle;
  ring->access = process->handles.FindEntry(body.handle)->access;
  ring->shared = shared;
  ring->taken = shared->posted.load();
  shared->taken.store(ring->taken);
  shared->ended.store(0);
  {
    std::lock_guard guard(lock_);
    ++file->outstanding;
  }
  rings_[{process->processId, body.handle}] = ring;
  std::thread([this, ring]() mutable { ServeRing(std::move(ring)); }).detach();
}

// The issuer's level is read from the host (two system calls) only when the
// issuing thread differs from the last one or the program's scheduling
// serial moved: a thread's level changes only through the program's own
// calls, which raise the serial before they return, so a request posted
// after a change always sees it. A thread id reused after a real-time thread
// ended raises it too; a new thread starts ordinary. A program that does not
// raise it keeps a level the host once gave that very thread.
int DeviceService::RingIssuerLevel(RequestRing &ring, uint32_t thread) {
  const uint32_t serial = ring.requestor->HeapHeader()->schedulingSerial.load(std::memory_order_acquire);
  if (thread != ring.levelThread || serial != ring.levelSerial) {
    ring.level = realtime::IssuerLevel(static_cast<pid_t>(ring.processId), static_cast<pid_t>(thread));
    ring.levelThread = thread;
    ring.levelSerial = serial;
  }
  return ring.level;
}

// The ring's own thread. It counts as a kernel thread only while it
// dispatches, so that a stepped kernel can be idle while it sleeps.
// On Windows a device control runs in its issuer's thread, at its priority:
// the worker dispatches each request at its issuing thread's real-time level
// (<realtime/RealTime.h>, RingIssuerLevel), so that a real-time host's
// requests do not wait behind the machine's ordinary threads, and drops to
// an ordinary thread after 20 ms of requests without a pause until the ring
// is empty again.
void DeviceService::ServeRing(std::shared_ptr<RequestRing> ring) {
  DeviceRing &shared = *ring->shared;
  realtime::LoopBound bound(std::chrono::milliseconds(20));
  for (;;) {
    IoRequest *io = nullptr;
    uint32_t taken = 0;
    bool sleep = false;
    {
      // Only a ring not yet retired is written: once it is, the program may
      // have freed its memory and reused it.
      std::lock_guard guard(ring->takeLock);
      if (ring->retired) break;
      shared.serverSleeps.store(0);
      io = TakePosted(*ring, false, true);
      if (io == nullptr && !ring->retired) {
        // Told before the last look, so that a post after it wakes the worker.
        taken = ring->taken.load();
        shared.serverSleeps.store(1);
        sleep = shared.posted.load() == taken;
      }
    }
    if (io != nullptr) {
      bound.Enter(RingIssuerLevel(*ring, IssuingThread(io)));
      bound.Working();
      Kernel::KernelThreadScope kernelThread;
      Dispatch(io);
    } else if (sleep) {
      bound.Idle();
      // Reads the ring's word only: the stop word wakes it once retired.
      std::atomic<uint32_t> *words[2] = {&shared.posted, &ring->stop};
      uint32_t expected[2] = {taken, 0};
      FutexWaitAny(words, expected, 2, -1);
    }
  }
  File &file = *ring->file;
  ring.reset();
  ReleaseFileHold(file);
}

// Each entry is copied once and checked as a DeviceControl request is; one
// whose block lies outside the heap has nowhere to be answered and is
// dropped (logged). A count of posted entries past the ring's room retires
// the ring (its worker ends): nothing in it can be trusted.
DeviceService::IoRequest *DeviceService::TakePosted(RequestRing &ring, bool cancel, bool dispatchHere) {
  DeviceRing &shared = *ring.shared;
  uint32_t taken = ring.taken.load();
  uint32_t posted = shared.posted.load(std::memory_order_acquire);
  if (posted - taken > kDeviceRingEntries) {
    char line[128];
    std::snprintf(line, sizeof line, "ring given up: process %u, %u entries claimed of %u", ring.processId,
                  posted - taken, kDeviceRingEntries);
    Log(line);
    shared.ended.store(1);
    ring.retired = true;
    return nullptr;
  }
  IoRequest *here = nullptr;
  for (; taken != posted; ++taken) {
    DeviceRingEntry entry;
    std::memcpy(&entry, &shared.entries[taken % kDeviceRingEntries], sizeof entry);
    RequestFields fields{entry.block,    entry.code,       entry.inputLength,  entry.outputLength,
                         entry.threadId, entry.overlapped, entry.inputAddress, entry.outputAddress};
    IoBlock *block = BlockOf(*ring.requestor, fields);
    if (block == nullptr) {
      char line[128];
      std::snprintf(line, sizeof line, "ring entry dropped: process %u, block 0x%llx outside its shared heap",
                    ring.processId, static_cast<unsigned long long>(entry.block));
      Log(line);
      continue;
    }
    bool closing;
    {
      std::lock_guard guard(lock_);
      closing = ring.file->closing;
    }
    if (!AccessAllows(ring.access, entry.code)) {
      CompleteBlock(*ring.requestor, block, STATUS_ACCESS_DENIED);
      continue;
    }
    if (cancel || closing) {
      CompleteBlock(*ring.requestor, block, STATUS_CANCELLED);
      continue;
    }
    IoRequest *io = MakeRequest(*ring.file, ring.requestor, block, fields, false);
    if (!Queue(io)) continue;
    if (dispatchHere && here == nullptr)
      here = io;
    else
      host_->QueueWork([this, io] { Dispatch(io); });
  }
  ring.taken.store(taken);
  shared.taken.store(taken, std::memory_order_release);
  return here;
}

void DeviceService::RetireRing(const std::shared_ptr<RequestRing> &ring, bool cancel) {
  {
    std::lock_guard guard(ring->takeLock);
    if (!ring->retired) {
      TakePosted(*ring, cancel, false);
      ring->shared->ended.store(1);
      ring->retired = true;
    }
  }
  ring->stop.store(1);
  FutexWakeAll(&ring->stop);
  rings_.erase({ring->processId, ring->handle});
}

std::vector<std::shared_ptr<DeviceService::RequestRing>> DeviceService::RingsOf(uint32_t processId, const File *file) {
  std::vector<std::shared_ptr<RequestRing>> found;
  for (auto &[key, ring] : rings_)
    if ((processId == 0 || key.first == processId) && (file == nullptr || ring->file == file)) found.push_back(ring);
  return found;
}

// Loop thread: what the rings hold joins the files' queues, in order before
// the request or cancel that the loop is serving.
void DeviceService::DrainRings(uint32_t processId, const File *file) {
  for (const std::shared_ptr<RequestRing> &ring : RingsOf(processId, file)) {
    std::lock_guard guard(ring->takeLock);
    if (!ring->retired) TakePosted(*ring, false, false);
  }
}

// The ring's worker lets go of its file; the last hold of a closing file
// that has been cleaned up sends its close.
void DeviceService::ReleaseFileHold(File &file) {
  bool close;
  {
    std::lock_guard guard(lock_);
    --file.outstanding;
    close = file.closing && file.cleanedUp && file.outstanding == 0 && !file.closeSent;
    file.closeSent = file.closeSent || close;
  }
  if (close) host_->QueueWork([this, held = &file] { FinishClose(held); });
}

}  // namespace machine
