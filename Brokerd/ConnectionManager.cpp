#include "ConnectionManager.h"

#include <algorithm>

#include "PipeSecurity.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/PipeMessage.h"

namespace {

// Before the first client, and for a client's notification pipe, the server
// gives up after this many failed polls, kPollPauseMs apart.
constexpr int kPollLimit = 100;
constexpr DWORD kPollPauseMs = 50;
constexpr DWORD kPipeInstances = 255;
constexpr DWORD kPipeBufferSize = 4096;
// Beyond this many messages being written, the oldest goes first.
constexpr size_t kMostAnswersAhead = 32;

void ClosePipe(HANDLE pipe) {
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

}  // namespace

LConnectionManager::LConnectionManager() : m_worker(&LConnectionManager::WorkerProc, this) { m_worker.Resume(); }

LConnectionManager::~LConnectionManager() {
  EmptyClients();
  Shutdown();
}

void LConnectionManager::Shutdown() {
  m_device.Reset();
  {
    VN::CriticalSectionLock guard(m_queueLock);
    m_stopping = true;
    m_queue.clear();
  }
  m_queued.Set();
  if (m_worker.GetHandle() && m_worker.GetId() != GetCurrentThreadId()) m_worker.Wait(INFINITE);
}

// Remote clients are refused: the broker serves this machine only.
HANDLE LConnectionManager::CreatePipe(const VN::StringW &name, DWORD pipeMode) {
  HANDLE pipe = CreateNamedPipeW(name.GetChars(), PIPE_ACCESS_DUPLEX | WRITE_DAC,
                                 pipeMode | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, kPipeInstances, kPipeBufferSize,
                                 kPipeBufferSize, 0, nullptr);
  if (pipe != INVALID_HANDLE_VALUE) SetPipeDacl(pipe);
  return pipe;
}

LConnectionManager::PollResult LConnectionManager::Poll(HANDLE pipe) {
  if (ConnectNamedPipe(pipe, nullptr)) return PollResult::Connected;
  const DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return PollResult::Connected;
  return error == ERROR_PIPE_LISTENING ? PollResult::Listening : PollResult::Failed;
}

bool LConnectionManager::AwaitNotificationPipe(HANDLE pipe) {
  for (int failed = 0;; ++failed) {
    const PollResult result = Poll(pipe);
    if (result == PollResult::Connected) return true;
    if (failed + 1 > kPollLimit) return false;
    Sleep(kPollPauseMs);
    if (result != PollResult::Listening) return false;
  }
}

void LConnectionManager::ServePipes(const VN::StringW &deviceIdText) {
  m_connectedOnce = false;
  m_exit = false;
  const VN::StringW requestName = RequestPipeName(deviceIdText);
  const VN::StringW notificationName = NotificationPipeName(deviceIdText);
  int failedPolls = 0;
  while (!m_exit) {
    HANDLE request = CreatePipe(requestName, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
    if (request == INVALID_HANDLE_VALUE) return;
    bool accepted = false;
    for (;;) {
      const PollResult result = Poll(request);
      if (result == PollResult::Connected) {
        accepted = true;
        break;
      }
      if (!m_connectedOnce) {
        if (++failedPolls > kPollLimit) m_exit = true;
      } else if (PruneClients() == 0) {
        m_exit = true;
      }
      if (m_exit) break;
      Sleep(kPollPauseMs);
      if (result != PollResult::Listening) break;
    }
    failedPolls = 0;
    if (!accepted) {
      ClosePipe(request);
      continue;
    }
    DWORD mode = PIPE_READMODE_MESSAGE | PIPE_WAIT;
    if (!SetNamedPipeHandleState(request, &mode, nullptr, nullptr)) {
      ClosePipe(request);
      break;
    }
    HANDLE notification = CreatePipe(notificationName, PIPE_TYPE_MESSAGE);
    if (notification == INVALID_HANDLE_VALUE) {
      ClosePipe(request);
      break;
    }
    if (!AwaitNotificationPipe(notification)) {
      ClosePipe(notification);
      ClosePipe(request);
      continue;
    }
    VN::CriticalSectionLock guard(m_lock);
    m_clients.push_back(LClientConnection::Create(m_device, request, notification));
    m_connectedOnce = true;
  }
  EmptyClients();
}

// Ended connections are released outside the lock: their destruction waits
// for their threads.
void LConnectionManager::EmptyClients() {
  std::vector<VN::RCPtr<LClientConnection>> clients;
  {
    VN::CriticalSectionLock guard(m_lock);
    clients.swap(m_clients);
  }
}

int LConnectionManager::PruneClients() {
  std::vector<VN::RCPtr<LClientConnection>> ended;
  VN::CriticalSectionLock guard(m_lock);
  for (size_t i = m_clients.size(); i-- > 0;) {
    if (!m_clients[i]->HasEnded()) continue;
    ended.push_back(std::move(m_clients[i]));
    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return static_cast<int>(m_clients.size());
}

void LConnectionManager::OnParamValueChanged(VN::LRefCountedObject *, int id, const VN::Variant &value) {
  VN::RCPtr<VN::LIBuffer> message = CreatePipeMessageBuffer();
  if (EncodePipeMessage(id, value, message) < 0) return;
  bool wake = false;
  {
    VN::CriticalSectionLock guard(m_queueLock);
    if (m_stopping) return;
    m_queue.push_back({message, LClientConnection::RequestOrigin()});
    wake = m_workerWaiting;
    m_workerWaiting = false;
  }
  if (wake) m_queued.Set();
}

DWORD WINAPI LConnectionManager::WorkerProc(void *parameter) {
  static_cast<LConnectionManager *>(parameter)->Work();
  return 0;
}

// One write at a time, so that an answer queued meanwhile goes before the
// rest of the older messages' writes. The queue is looked at before each
// write; the worker waits only when nothing is left to write. The event is
// auto-reset: a set that comes between the empty look and the wait is kept
// for the wait.
void LConnectionManager::Work() {
  std::deque<Fanning> active;
  for (;;) {
    std::deque<Queued> fresh;
    {
      VN::CriticalSectionLock guard(m_queueLock);
      if (m_stopping) return;
      fresh.swap(m_queue);
      if (fresh.empty() && active.empty()) m_workerWaiting = true;
    }
    for (const Queued &queued : fresh) {
      Fanning fanning = Begin(queued);
      if (!fanning.left.empty()) active.push_back(std::move(fanning));
    }
    if (active.empty()) {
      if (fresh.empty() && m_queued.Wait(INFINITE) != WAIT_OBJECT_0) return;
      continue;
    }
    WriteNext(active);
  }
}

// The message's clients, from a copy of the list: first the client whose
// request produced it (its answer; it may be waiting for it), then the
// others, newest first.
LConnectionManager::Fanning LConnectionManager::Begin(const Queued &queued) {
  Fanning fanning{queued.message, false, {}};
  {
    VN::CriticalSectionLock guard(m_lock);
    fanning.left.assign(m_clients.rbegin(), m_clients.rend());
  }
  const auto origin = std::find_if(fanning.left.begin(), fanning.left.end(),
                                   [&](const VN::RCPtr<LClientConnection> &client) {
                                     return queued.origin != 0 && client->GetToken() == queued.origin;
                                   });
  if (origin != fanning.left.end()) {
    std::rotate(fanning.left.begin(), origin, origin + 1);
    fanning.answerLeft = true;
  }
  return fanning;
}

// The oldest answer whose client has every older message goes first, else
// the oldest message's next client: every client gets the messages in the
// queue's order. Answers go ahead only while few messages are being
// written, so a client that sets without pause is held to the fan-out's
// pace rather than leaving the others ever further behind. A client that takes nothing for the stuck limit holds up
// this worker only, never the list's lock, so accepting and pruning go on
// meanwhile; it is dropped then, so it cannot hold every other client
// behind it for good.
void LConnectionManager::WriteNext(std::deque<Fanning> &active) {
  size_t pick = 0;
  for (size_t k = 1; k < active.size() && active.size() <= kMostAnswersAhead && pick == 0; ++k) {
    if (!active[k].answerLeft) continue;
    const LClientConnection *client = active[k].left.front().Get();
    const bool behind = std::any_of(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(k), [&](const Fanning &older) {
      return std::any_of(older.left.begin(), older.left.end(),
                         [&](const VN::RCPtr<LClientConnection> &other) { return other.Get() == client; });
    });
    if (!behind) pick = k;
  }
  Fanning &fanning = active[pick];
  const VN::RCPtr<LClientConnection> connection = fanning.left.front();
  fanning.left.erase(fanning.left.begin());
  fanning.answerLeft = false;
  if (fanning.left.empty()) {
    const VN::RCPtr<VN::LIBuffer> message = fanning.message;
    active.erase(active.begin() + static_cast<std::ptrdiff_t>(pick));
    Write(*connection, message);
  } else {
    Write(*connection, fanning.message);
  }
}

void LConnectionManager::Write(LClientConnection &client, const VN::RCPtr<VN::LIBuffer> &message) {
  if (!client.HasEnded() && client.SendNotification(message)) return;
  if (!client.HasEnded()) client.Drop();
  VN::CriticalSectionLock guard(m_lock);
  std::erase_if(m_clients, [&](const VN::RCPtr<LClientConnection> &listed) { return listed.Get() == &client; });
}
