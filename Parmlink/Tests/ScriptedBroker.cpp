/*
 * Serves one client over two message-mode named pipes from its own thread. Serve connects the
 * request pipe, then creates and connects the notification pipe, and hands each request message to
 * Answer until a read or an answer fails. Answer either records a set and echoes it, sends one
 * notification per id of a request, or replies to a get. The value table, the set list, the hold
 * callback and the client-gone flag are shared with the test thread under m_mutex, and m_changed
 * wakes WaitForClientGone once Serve ends.
 */
#include "ScriptedBroker.h"

#include <chrono>
#include <cstring>

#include <machine/WaitUntil.h>
#include <win32/machine.h>

#include "Protocol/AttachSyncRecord.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"

namespace {

constexpr DWORD kBufferSize = 4096;
constexpr size_t kOversize = 5000;

HANDLE NewInstance(const VN::StringW &name) {
  return CreateNamedPipeW(name.GetChars(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, nullptr);
}

}  // namespace

ScriptedBroker::ScriptedBroker(const VN::StringW &deviceIdText, Options options)
    : m_options(options), m_notificationName(NotificationPipeName(deviceIdText)) {
  // Seeded so that a get of the attached state before any set answers with options.attached.
  m_values[ParamIdAttachedState] = VN::Variant(options.attached);
  m_request = NewInstance(RequestPipeName(deviceIdText));
  // Started last, after the request pipe exists, because Serve connects it at once.
  m_thread = std::thread([this] { Serve(); });
}

ScriptedBroker::~ScriptedBroker() {
  Drop();
  // Closing fails a connect still waiting for a client that never came.
  CloseHandle(m_request);
  // Joined only after closing the request handle, so that a Serve blocked in its first connect
  // returns.
  m_thread.join();
  // Closed after the join because Serve is what creates this handle.
  if (m_notification != INVALID_HANDLE_VALUE) CloseHandle(m_notification);
}

void ScriptedBroker::SetValue(int id, const VN::Variant &value) {
  std::lock_guard lock(m_mutex);
  m_values[id] = value;
}

bool ScriptedBroker::Write(HANDLE pipe, int id, const VN::Variant &value) {
  VN::RCPtr<VN::LIBuffer> message;
  if (EncodePipeMessage(id, value, message) < 0) return false;
  DWORD written = 0;
  // A partial write counts as a failure, since the client reads whole messages.
  return WriteFile(pipe, message->GetData(), static_cast<DWORD>(message->GetSize()), &written, nullptr) &&
         written == message->GetSize();
}

bool ScriptedBroker::WaitForReaderBlocked() {
  return machine::WaitUntil([this] { return TavraPipePeerReadsWaiting(m_notification) > 0; });
}

void ScriptedBroker::HoldGetReplies(std::function<void()> hold) {
  std::lock_guard lock(m_mutex);
  m_holdGetReply = std::move(hold);
}

bool ScriptedBroker::Notify(int id, const VN::Variant &value) { return Write(m_notification, id, value); }

void ScriptedBroker::Drop() {
  DisconnectNamedPipe(m_request);
  if (m_notification != INVALID_HANDLE_VALUE) DisconnectNamedPipe(m_notification);
}

bool ScriptedBroker::WaitForClientGone(DWORD timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_clientGone; });
}

std::vector<int> ScriptedBroker::Sets() {
  std::lock_guard lock(m_mutex);
  return m_sets;
}

bool ScriptedBroker::Answer(const uint8_t *message, DWORD size) {
  int id = 0;
  uint32_t kind = 0;
  VN::Variant value;
  if (DecodePipeMessage(message, size, &id, &value, &kind) < 0) return false;
  if (kind == PipeMessageValue) {
    {
      std::lock_guard lock(m_mutex);
      m_sets.push_back(id);
      m_values[id] = value;
    }
    return Notify(id, value);
  }
  if (kind == PipeMessageRequestValues) {
    // The value holds a count of ids starting at `id`: for id 10 and value 3, ids 10, 11 and 12
    // are each sent as a notification.
    for (int i = 0; i < value.GetInt32(); ++i) {
      std::unique_lock lock(m_mutex);
      // operator[] inserts a default Variant for an id that was never set, so unknown ids still
      // get a notification.
      VN::Variant current = m_values[id + i];
      lock.unlock();
      if (!Notify(id + i, current)) return false;
    }
    return true;
  }
  switch (id) {
    case ParamIdConnectionToken: {
      VN::Variant token;
      if (m_options.refuseToken) {
        token.SetBool(true);
      } else {
        token.SetFromData(3, &m_options.token, sizeof(m_options.token));
      }
      return Write(m_request, id, token);
    }
    case ParamIdAttachSync:
      if (m_options.foreignHandshakeFirst) {
        // The foreign record carries token + 1 so it never matches this client's token.
        Notify(ParamIdAttachSync, MakeAttachSyncRecord(m_options.token + 1, true));
        Notify(ParamIdSampleRate, VN::Variant(true));
      }
      // The handshake notification goes out before the reply on the request pipe.
      return Notify(ParamIdAttachSync, MakeAttachSyncRecord(m_options.token, m_options.attached)) &&
             Write(m_request, id, VN::Variant(m_options.attached));
    case kWrongIdReply:
      return Write(m_request, id + 1, VN::Variant(true));
    case kNoReply:
      return true;
    case kOversizeReply: {
      std::vector<uint8_t> bytes(kOversize, 0);
      DWORD written = 0;
      // The 5000 bytes exceed the 4096-byte pipe buffer the client reads into.
      return WriteFile(m_request, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    default: {
      std::unique_lock lock(m_mutex);
      VN::Variant current = m_values[id];
      // The hold is copied under the lock and run unlocked, so the test thread can call SetValue
      // while the hold blocks.
      std::function<void()> hold = m_holdGetReply;
      lock.unlock();
      if (m_options.notifyBeforeGetReply && !Notify(id, current)) return false;
      if (hold) hold();
      return Write(m_request, id, current);
    }
  }
}

void ScriptedBroker::Serve() {
  // ERROR_PIPE_CONNECTED means the client connected between the create and the connect, which also
  // counts as a connection.
  if (ConnectNamedPipe(m_request, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
    m_notification = NewInstance(m_notificationName);
    if (ConnectNamedPipe(m_notification, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      uint8_t message[kBufferSize];
      DWORD size = 0;
      while (ReadFile(m_request, message, sizeof(message), &size, nullptr) && Answer(message, size)) {
      }
    }
  }
  // As the broker does: a client that closed its request pipe loses both.
  if (!m_options.keepNotificationPipe) Drop();
  {
    std::lock_guard lock(m_mutex);
    // Set even when no client ever connected, for example when the destructor closed the handle
    // during the first connect.
    m_clientGone = true;
  }
  m_changed.notify_all();
}
