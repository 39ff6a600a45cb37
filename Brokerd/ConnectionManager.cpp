#include "ConnectionManager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "PipeSecurity.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/PipeMessage.h"
#include "Utilities/Memory/LBufferT.h"

namespace {

// Before the first client, and for a client's notification pipe, the server
// gives up after this many failed polls, kPollPauseMs apart.
constexpr int kPollLimit = 100;
constexpr DWORD kPollPauseMs = 50;
constexpr DWORD kPipeInstances = 255;
constexpr DWORD kPipeBufferSize = 4096;
// While a client's pipe is full and nothing else is to be done, the worker
// looks again this often (pipes offer no wait for room).
constexpr DWORD kFullPipePollMs = 1;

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

// The message is kept in a buffer of its own size: it may wait for a slow
// client, and a message buffer's 4096 bytes each would make a backlog of
// small messages a hundred times its size.
void LConnectionManager::OnParamValueChanged(VN::LRefCountedObject *, int id, const VN::Variant &value) {
  VN::RCPtr<VN::LIBuffer> message = VN::LBufferT<1, 0>::Create(0);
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

// Every pass takes the whole queue, then writes to each client what its
// pipe takes. The worker waits only when a pass found nothing new and no
// pipe took anything: without limit when nothing is left to write, else a
// moment before it looks at the full pipes again. A message queued
// meanwhile ends either wait (the event is auto-reset: a set that comes
// between the empty look and the wait is kept for the wait).
void LConnectionManager::Work() {
  Outboxes outboxes;
  uint64_t serial = 0;
  for (;;) {
    std::deque<Queued> fresh;
    {
      VN::CriticalSectionLock guard(m_queueLock);
      if (m_stopping) return;
      fresh.swap(m_queue);
      if (fresh.empty()) m_workerWaiting = true;
    }
    Post(fresh, serial, outboxes);
    const bool wrote = WritePass(outboxes);
    if (!fresh.empty() || wrote) continue;
    const unsigned waited = m_queued.Wait(outboxes.empty() ? INFINITE : kFullPipePollMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT) return;
  }
}

void LConnectionManager::Post(const std::deque<Queued> &fresh, uint64_t &serial, Outboxes &outboxes) {
  if (fresh.empty()) return;
  VN::CriticalSectionLock guard(m_lock);
  for (const Queued &queued : fresh) {
    ++serial;
    for (const VN::RCPtr<LClientConnection> &client : m_clients) {
      Outbox &outbox = outboxes[client->GetToken()];
      outbox.client = client;
      outbox.due.push_back({serial, queued.message, client->GetToken() == queued.origin});
    }
  }
}

// A write never waits, so no client waits for another's room: each client
// gets its messages in the queue's order at its own pace. The outboxes whose
// front is an answer go first (its sender may be waiting for it), then the
// others by their oldest message, newest client first on a tie.
//
// A client is dropped when its thread has ended, when its pipe has had no
// room for kStuckClientMs, or when more than kMostMessagesWaiting messages
// still wait after its pipe took what it could; its outbox goes with it.
bool LConnectionManager::WritePass(Outboxes &outboxes) {
  std::vector<Outboxes::iterator> order;
  order.reserve(outboxes.size());
  for (auto it = outboxes.begin(); it != outboxes.end(); ++it) order.push_back(it);
  const auto rank = [](Outboxes::iterator it) {
    const Due &due = it->second.due.front();
    return std::pair(!due.answer, due.serial);
  };
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return rank(a) < rank(b); });

  bool wrote = false;
  const ULONGLONG now = GetTickCount64();
  for (const Outboxes::iterator it : order) {
    Outbox &outbox = it->second;
    bool drop = false;
    while (!outbox.due.empty()) {
      const LClientConnection::Delivery delivery = outbox.client->TryNotify(outbox.due.front().message);
      if (delivery == LClientConnection::Delivery::Ended) {
        drop = true;
        break;
      }
      if (delivery == LClientConnection::Delivery::NoRoom) {
        if (!outbox.full) outbox.fullSince = now;
        outbox.full = true;
        drop = now - outbox.fullSince >= kStuckClientMs || outbox.due.size() > kMostMessagesWaiting;
        break;
      }
      outbox.due.pop_front();
      outbox.full = false;
      wrote = true;
    }
    if (drop) Forget(*outbox.client);
    if (drop || outbox.due.empty()) outboxes.erase(it);
  }
  return wrote;
}

// The connection itself is released with its outbox, outside the lock
// (its destruction waits for its thread).
void LConnectionManager::Forget(LClientConnection &client) {
  if (!client.HasEnded()) client.Drop();
  VN::CriticalSectionLock guard(m_lock);
  std::erase_if(m_clients, [&](const VN::RCPtr<LClientConnection> &listed) { return listed.Get() == &client; });
}
