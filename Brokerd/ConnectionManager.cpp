#include "ConnectionManager.h"

#include <algorithm>
#include <tuple>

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
  Outboxes outboxes;
  uint64_t serial = 0;
  for (;;) {
    std::deque<Queued> fresh;
    {
      VN::CriticalSectionLock guard(m_queueLock);
      if (m_stopping) return;
      fresh.swap(m_queue);
      if (fresh.empty() && outboxes.empty()) m_workerWaiting = true;
    }
    for (const Queued &queued : fresh) Post(queued, ++serial, outboxes);
    if (outboxes.empty()) {
      if (fresh.empty() && m_queued.Wait(INFINITE) != WAIT_OBJECT_0) return;
      continue;
    }
    WriteNext(outboxes, serial);
  }
}

void LConnectionManager::Post(const Queued &queued, uint64_t serial, Outboxes &outboxes) {
  VN::CriticalSectionLock guard(m_lock);
  for (const VN::RCPtr<LClientConnection> &client : m_clients) {
    Outbox &outbox = outboxes[client->GetToken()];
    outbox.client = client;
    outbox.due.push_back({serial, queued.message, client->GetToken() == queued.origin});
  }
}

// The next write is an outbox's front, so every client gets its messages in
// the queue's order. The oldest answer at its client's front goes first, so
// a sender does not wait behind the rest of older messages' writes; but only
// while at most kMostAnswersAhead messages are being written (the oldest
// still due to the newest), so a client that sets without pause is held to
// the fan-out's pace rather than leaving the others ever further behind.
// Else the oldest message goes to its origin, then to the others newest
// first (the outboxes' order, of which min_element keeps the first).
//
// A client that takes nothing for the stuck limit holds up this worker
// only, never the list's lock, so accepting and pruning go on meanwhile; it
// is dropped then, so it cannot hold every other client behind it for good.
void LConnectionManager::WriteNext(Outboxes &outboxes, uint64_t newest) {
  uint64_t oldest = newest;
  for (const auto &[token, outbox] : outboxes) oldest = std::min(oldest, outbox.due.front().serial);
  const bool answersAhead = newest - oldest < kMostAnswersAhead;
  const auto rank = [&](const Outbox &outbox) {
    const Due &due = outbox.due.front();
    const bool ahead = answersAhead && due.answer;
    return std::tuple(!ahead, due.serial, !due.answer);
  };
  const auto next = std::min_element(outboxes.begin(), outboxes.end(),
                                     [&](const auto &a, const auto &b) { return rank(a.second) < rank(b.second); });
  Outbox &outbox = next->second;
  const VN::RCPtr<VN::LIBuffer> message = std::move(outbox.due.front().message);
  outbox.due.pop_front();
  if (!Write(*outbox.client, message)) outbox.due.clear();
  if (outbox.due.empty()) outboxes.erase(next);
}

bool LConnectionManager::Write(LClientConnection &client, const VN::RCPtr<VN::LIBuffer> &message) {
  if (!client.HasEnded() && client.SendNotification(message)) return true;
  if (!client.HasEnded()) client.Drop();
  VN::CriticalSectionLock guard(m_lock);
  std::erase_if(m_clients, [&](const VN::RCPtr<LClientConnection> &listed) { return listed.Get() == &client; });
  return false;
}
