#include "PipeOverlapped.h"

#include <errhandlingapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

#include <machine/Futex.h>
#include <machine/StatusMapping.h>

#include "Dispatcher.h"
#include "OverlappedResult.h"
#include "Pipe.h"
#include "PipeRingEnd.h"
#include "ThreadIo.h"

namespace win32 {

namespace {

struct Request {
  HANDLE pipe;
  PipeIo kind;
  void *buffer;
  DWORD bytes;
  LPOVERLAPPED overlapped;
  machine::DispatcherSlot *fileEvent;  // the end's own object
  DWORD issuer;
  std::atomic<uint32_t> cancelled{0};
  std::atomic<uint32_t> completed{0};  // its OVERLAPPED is filled and its event set
  int cancelFd = -1;  // a connect's: it waits for the daemon's answer
  bool serving = false;

  Request(HANDLE pipe, PipeIo kind, void *buffer, DWORD bytes, LPOVERLAPPED overlapped,
          machine::DispatcherSlot *fileEvent)
      : pipe(pipe), kind(kind), buffer(buffer), bytes(bytes), overlapped(overlapped), fileEvent(fileEvent),
        issuer(CurrentThreadId()) {}
  ~Request() {
    if (cancelFd >= 0) close(cancelFd);
  }
  Request(const Request &) = delete;
  Request &operator=(const Request &) = delete;

  void Cancel() {
    cancelled.store(1, std::memory_order_release);
    machine::FutexWakeAll(&cancelled);
    if (cancelFd >= 0) eventfd_write(cancelFd, 1);
  }
  void MarkCompleted() {
    completed.store(1, std::memory_order_release);
    machine::FutexWakeAll(&completed);
  }
  void WaitCompleted() {
    std::atomic<uint32_t> *word = &completed;
    uint32_t open = 0;
    while (completed.load(std::memory_order_acquire) == 0) machine::FutexWaitAny(&word, &open, 1, -1);
  }
};

void Begin(const Request &request) { BeginOverlapped(request.overlapped, request.fileEvent); }

void Complete(const Request &request, DWORD error, DWORD done, bool signal) {
  CompleteOverlapped(request.overlapped, machine::StatusOfWin32Error(error), done, request.fileEvent, signal);
}

// One try of the request; kRingWouldWait when it may not wait and would.
DWORD Attempt(Request &request, bool mayWait, DWORD *done) {
  *done = 0;
  RingWait wait{mayWait, &request.cancelled};
  switch (request.kind) {
    case PipeIo::Read:
      return RingRead(request.pipe, request.buffer, request.bytes, done, wait);
    case PipeIo::Write:
      return RingWrite(request.pipe, request.buffer, request.bytes, done, wait);
    case PipeIo::Connect:
      break;
  }
  if (!mayWait) {
    bool overlapped = false, nowait = false;
    DWORD error = ConnectPipeEnd(request.pipe, true, -1);
    if (error != ERROR_PIPE_LISTENING || !RingModes(request.pipe, &overlapped, &nowait) || nowait) return error;
    return kRingWouldWait;
  }
  DWORD error = ConnectPipeEnd(request.pipe, false, request.cancelFd);
  // A client that came (and even went) after the first try connected this
  // request's instance.
  return error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA ? 0 : error;
}

class PipeRequests {
 public:
  // Never destroyed: a serving thread may still finish while the process
  // runs its static destructors.
  static PipeRequests &Get() {
    static PipeRequests &requests = *new PipeRequests;
    return requests;
  }

  // Queues a request that has to wait; true when no thread serves its queue.
  // A queue is in the map exactly while a thread serves it: a queue that is
  // empty for a moment may still be served, and its server sees the request.
  bool Queue(const std::shared_ptr<Request> &request) {
    std::lock_guard guard(lock_);
    auto [queue, created] = queues_.try_emplace({request->pipe, request->kind});
    queue->second.push_back(request);
    return created;
  }
  bool Idle(HANDLE pipe, PipeIo kind) {
    std::lock_guard guard(lock_);
    auto found = queues_.find({pipe, kind});
    return found == queues_.end() || found->second.empty();
  }
  void Serve(HANDLE pipe, PipeIo kind);
  // The requests of `pipe` (null: of every end) that match. Queued ones
  // complete cancelled at once; those being served are told, and listed in
  // `serving` when asked for.
  bool Cancel(HANDLE pipe, LPOVERLAPPED overlapped, bool callingThreadOnly,
              std::vector<std::shared_ptr<Request>> *serving = nullptr);

 private:
  using Key = std::pair<HANDLE, PipeIo>;
  std::mutex lock_;
  std::map<Key, std::deque<std::shared_ptr<Request>>> queues_;
};

// Serves the queue front to back until it is empty; the front stays queued
// while it is served, so that a cancel finds it.
void PipeRequests::Serve(HANDLE pipe, PipeIo kind) {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::lock_guard guard(lock_);
      auto found = queues_.find({pipe, kind});
      if (found->second.empty()) {
        queues_.erase(found);
        return;
      }
      request = found->second.front();
      request->serving = true;
    }
    DWORD done = 0;
    DWORD error = request->cancelled.load() ? ERROR_OPERATION_ABORTED : Attempt(*request, true, &done);
    {
      std::lock_guard guard(lock_);
      queues_[{pipe, kind}].pop_front();
    }
    Complete(*request, error, done, true);
    request->MarkCompleted();
  }
}

bool PipeRequests::Cancel(HANDLE pipe, LPOVERLAPPED overlapped, bool callingThreadOnly,
                          std::vector<std::shared_ptr<Request>> *serving) {
  std::vector<std::shared_ptr<Request>> dropped;
  bool found = false;
  {
    std::lock_guard guard(lock_);
    const DWORD self = CurrentThreadId();
    for (auto &[key, queue] : queues_) {
      if (pipe != nullptr && key.first != pipe) continue;
      std::erase_if(queue, [&](const std::shared_ptr<Request> &request) {
        if ((overlapped && request->overlapped != overlapped) || (callingThreadOnly && request->issuer != self))
          return false;
        found = true;
        if (request->serving) {
          request->Cancel();
          if (serving) serving->push_back(request);
          return false;
        }
        dropped.push_back(request);
        return true;
      });
    }
  }
  for (const auto &request : dropped) Complete(*request, ERROR_OPERATION_ABORTED, 0, true);
  return found;
}

BOOL Answer(DWORD error, DWORD done, LPDWORD doneOut) {
  if (doneOut) *doneOut = done;
  if (error == 0) return TRUE;
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL StartPipeIo(HANDLE pipe, PipeIo kind, void *buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  HandleTarget target;
  bool overlappedEnd = false, nowait = false;
  if (!MachineLink::Get().Resolve(pipe, machine::ObjectType::Pipe, target) ||
      !RingModes(pipe, &overlappedEnd, &nowait))
    return FALSE;
  auto request = std::make_shared<Request>(pipe, kind, buffer, bytes, overlapped, target.slot);
  Begin(*request);
  DWORD count = 0;
  // A synchronous end serves the request at once, however long it waits.
  if (!overlappedEnd) {
    DWORD error = Attempt(*request, true, &count);
    Complete(*request, error, count, !NT_ERROR(machine::StatusOfWin32Error(error)));
    return Answer(error, count, done);
  }
  PipeRequests &requests = PipeRequests::Get();
  if (requests.Idle(pipe, kind)) {
    DWORD error = Attempt(*request, false, &count);
    if (error != kRingWouldWait) {
      Complete(*request, error, count, !NT_ERROR(machine::StatusOfWin32Error(error)));
      return Answer(error, count, done);
    }
  }
  if (kind == PipeIo::Connect) request->cancelFd = eventfd(0, EFD_CLOEXEC);
  NoteOverlappedIo(ThreadIo::Pipes);
  if (requests.Queue(request))
    // Ends when the queue is empty; a process that exits stops it with the
    // others.
    std::thread([pipe, kind] { PipeRequests::Get().Serve(pipe, kind); }).detach();
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

bool CancelPipeIo(HANDLE pipe, LPOVERLAPPED overlapped, bool callingThreadOnly) {
  return PipeRequests::Get().Cancel(pipe, overlapped, callingThreadOnly);
}

void EndThreadPipeIo() {
  std::vector<std::shared_ptr<Request>> serving;
  PipeRequests::Get().Cancel(nullptr, nullptr, true, &serving);
  for (const auto &request : serving) request->WaitCompleted();
}

}  // namespace win32
