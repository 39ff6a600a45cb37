// Completion and cancel: a request's result published to the caller's
// block, its retirement, cancels by thread, handle or OVERLAPPED, and a
// file's cleanup and close once its last handle is gone.
#include "DeviceService.h"

#include <algorithm>
#include <cstring>

#include <machine/Futex.h>
#include <machine/Text.h>
#include <wdm.h>
#include <winerror.h>

#include "DeviceServiceParts.h"

namespace machine {

namespace {

bool IsError(NTSTATUS status) { return static_cast<uint32_t>(status) >= 0xC0000000u; }

}  // namespace

// Any thread: the output, then the status, then the word the caller waits
// on. Warnings are results too: their bytes come back.
void DeviceService::Publish(IoRequest *io) {
  NTSTATUS status = io->status.Status;
  uint64_t information = IsError(status) ? 0 : io->status.Information;
  size_t copied = std::min<uint64_t>(information, io->output.size());
  if (copied != 0) std::memcpy(io->blockOutput, io->output.data(), copied);
  io->block->status = status;
  io->block->information = information;
  io->requestor->CompletionWritten();
  io->block->state.store(kIoComplete);
  if (io->block->waiters.load() != 0) FutexWakeAll(&io->block->state);
  if (io->notify) {
    SharedHeapHeader *header = io->requestor->HeapHeader();
    header->completions.fetch_add(1);
    if (header->waiters.load() != 0) FutexWakeAll(&header->completions);
  }
  io->service.Release(io);
}

void DeviceService::Release(IoRequest *io) {
  File &file = *io->file;
  IoRequest *next = nullptr;
  bool close = false;
  {
    std::lock_guard guard(lock_);
    if (--io->holds != 0) return;
    file.active.erase(io);
    --counters_.requests;
    --file.outstanding;
    if (file.closing) {
      close = file.cleanedUp && file.outstanding == 0 && !file.closeSent;
      file.closeSent = file.closeSent || close;
    } else if (file.synchronous && file.active.empty() && !file.queued.empty()) {
      next = file.queued.front();
      file.queued.pop_front();
      file.active.insert(next);
      ++file.dispatching;
    }
  }
  delete io;
  if (next != nullptr) host_->QueueWork([this, next] { Dispatch(next); });
  if (close) host_->QueueWork([this, &file] { FinishClose(&file); });
}

// Matching queued requests complete cancelled at once; those out in the
// driver are cancelled through their IRPs, and complete when the driver says
// so. The driver runs without the lock.
size_t DeviceService::CancelMatching(File &file, const CancelSelector &selector) {
  auto matches = [&](const IoRequest *io) {
    return (selector.processId == 0 || io->requestor->ProcessId() == selector.processId) &&
           (selector.threadId == 0 || io->threadId == selector.threadId) &&
           (selector.overlapped == 0 || io->overlapped == selector.overlapped);
  };
  std::deque<IoRequest *> dropped;
  std::vector<IoRequest *> active;
  {
    std::lock_guard guard(lock_);
    std::deque<IoRequest *> kept;
    for (IoRequest *io : file.queued) (matches(io) ? dropped : kept).push_back(io);
    file.queued.swap(kept);
    for (IoRequest *io : file.active) {
      if (!matches(io)) continue;
      ++io->holds;
      active.push_back(io);
    }
  }
  for (IoRequest *io : dropped) {
    io->status.Status = STATUS_CANCELLED;
    Publish(io);
    Release(io);  // the dispatch it never had
  }
  for (IoRequest *io : active) {
    {
      std::lock_guard guard(io->guard);
      if (io->irp != nullptr)
        IoCancelIrp(io->irp);
      else
        io->cancelRequested = true;
    }
    Release(io);
  }
  return dropped.size() + active.size();
}

// CancelIo (the calling thread's requests), CancelIoEx (any thread's of
// the process, all or the one of an OVERLAPPED) and a thread's end (the
// thread's requests on every file the process has open).
void DeviceService::Cancel(const Request &request, Reply &reply) {
  const auto &body = request.As<CancelDeviceIoRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  CancelSelector selector{process->processId, body.threadId, body.overlapped};
  size_t cancelled = 0;
  // What the process's rings hold was posted before the cancel: it is
  // queued (or dispatched) first, so the cancel reaches it.
  if (body.handle == kEveryDeviceFile) DrainRings(process->processId, nullptr);
  if (body.handle == kEveryDeviceFile) {
    for (const auto &[handle, entry] : process->handles.entries())
      if (File *file = entry.object->type == ObjectType::File ? FileOf(process, handle) : nullptr)
        cancelled += CancelMatching(*file, selector);
  } else {
    File *file = FileOf(process, body.handle);
    if (file == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
    DrainRings(process->processId, file);
    cancelled = CancelMatching(*file, selector);
  }
  if (cancelled == 0) reply.Fail(ERROR_NOT_FOUND);
}

// The last handle went (closed, or its process died): what is queued is
// cancelled, the driver cleans up on a kernel worker, and the file closes
// once its last request is back.
void DeviceService::OnLastClose(Object *object) {
  File *file;
  {
    std::lock_guard guard(lock_);
    auto found = files_.find(object);
    if (found == files_.end()) return;
    file = found->second.get();
  }
  // What its rings hold completes cancelled, as what is queued does.
  for (const std::shared_ptr<RequestRing> &ring : RingsOf(0, file)) RetireRing(ring, true);
  {
    std::lock_guard guard(lock_);
    auto found = files_.find(object);
    if (found == files_.end()) return;
    file = found->second.get();
    closing_.push_back(std::move(found->second));
    files_.erase(found);
    file->closing = true;
    // Held as a dispatch is while its requests are cancelled: the last
    // dispatch returning meanwhile must not clean the file up and close it
    // under the cancel.
    ++file->dispatching;
  }
  CancelMatching(*file, {});
  bool cleanupNow;
  {
    std::lock_guard guard(lock_);
    cleanupNow = --file->dispatching == 0;
  }
  if (host_ && cleanupNow) host_->QueueWork([this, file] { Cleanup(file); });
}

void DeviceService::Cleanup(File *file) {
  NTSTATUS status = SendFileRequest(*file, IRP_MJ_CLEANUP);
  daemon_.recorder().Record(Ring::Irps, "cleanup " + ToUtf8(file->path) + " " + Hex(&file->fileObject) +
                                            (NT_SUCCESS(status) ? "" : " failed"));
  bool close;
  {
    std::lock_guard guard(lock_);
    file->cleanedUp = true;
    close = file->outstanding == 0 && !file->closeSent;
    file->closeSent = file->closeSent || close;
  }
  if (close) FinishClose(file);
}

void DeviceService::FinishClose(File *file) {
  SendFileRequest(*file, IRP_MJ_CLOSE);
  daemon_.recorder().Record(Ring::Irps, "close " + ToUtf8(file->path) + " " + Hex(&file->fileObject));
  --counters_.files;
  if (Object *related = file->related) daemon_.Post([this, related] { daemon_.objects().Release(related); });
  // The PnP manager hears of the close before the file leaves the closing
  // list: once that list is empty the daemon's stop may end and the service
  // go, so nothing of it may be touched after the lock.
  std::lock_guard guard(lock_);
  std::erase_if(closing_, [&](const std::unique_ptr<File> &entry) { return entry.get() == file; });
  if (pnp_) pnp_->FilesChanged();
  closed_.notify_all();
}

}  // namespace machine
