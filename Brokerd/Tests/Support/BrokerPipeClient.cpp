/*
 * Speaks the broker's pipe protocol over two named pipes per device: sets, requests and get
 * replies travel on the request pipe, and notifications arrive on the notification pipe. In Read
 * mode, a reader thread decodes each notification into a mutex-guarded list and wakes bounded
 * waiters. In OpenButNeverRead mode, the test pulls messages itself through PendingBytes and
 * ReadNotification. Close, also run by the destructor, closes both handles before joining the
 * reader.
 */
#include "BrokerPipeClient.h"

#include <algorithm>
#include <chrono>

#include <machine/WaitUntil.h>
#include "Protocol/DeviceIdText.h"
#include "Protocol/PipeMessage.h"

namespace BrokerTesting {

namespace {

// Retries CreateFileW, with no sharing, within machine::WaitUntil's bound until the broker has
// created the pipe. It then switches the handle to message read mode so each ReadFile returns one
// message; the result of that switch is not checked.
HANDLE OpenPipe(const VN::StringW &name) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  if (!machine::WaitUntil([&] {
        pipe = CreateFileW(name.GetChars(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return pipe != INVALID_HANDLE_VALUE;
      }))
    return INVALID_HANDLE_VALUE;
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  return pipe;
}

// Succeeds only when the whole encoded message went out in one write.
bool WriteMessage(HANDLE pipe, const VN::RCPtr<VN::LIBuffer> &message) {
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(message->GetSize());
  return WriteFile(pipe, message->GetData(), size, &written, nullptr) && written == size;
}

// One message into `buffer`; false when the pipe failed.
bool ReadMessage(HANDLE pipe, VN::LIBuffer &buffer) {
  // The buffer is grown to the protocol maximum before the read and cut to the bytes read after
  // it. A zero-byte read counts as failure, which ends the reader loop.
  buffer.SetSize(kPipeMessageMaxSize);
  DWORD read = 0;
  if (!ReadFile(pipe, buffer.GetData(), kPipeMessageMaxSize, &read, nullptr) || read == 0) return false;
  buffer.SetSize(read);
  return true;
}

bool Decode(const VN::RCPtr<VN::LIBuffer> &buffer, BrokerPipeClient::Notification &notification) {
  VN::Variant value;
  // No kind is asked for, so any message that decodes is taken as a notification.
  if (DecodePipeMessage(buffer, &notification.id, &value, nullptr) < 0) return false;
  notification.value.Variant::Assign(value);
  return true;
}

}  // namespace

BrokerPipeClient::~BrokerPipeClient() { Close(); }

// With NotOpened, success means the request pipe alone. If the notification pipe cannot be opened,
// the request handle stays open until Close.
bool BrokerPipeClient::Connect(const VN::StringW &deviceIdText, Notifications mode) {
  m_request = OpenPipe(RequestPipeName(deviceIdText));
  if (m_request == INVALID_HANDLE_VALUE || mode == Notifications::NotOpened) return m_request != INVALID_HANDLE_VALUE;
  m_notification = OpenPipe(NotificationPipeName(deviceIdText));
  if (m_notification == INVALID_HANDLE_VALUE) return false;
  // The reader keeps its own copy of the handle: Close changes the member.
  if (mode == Notifications::Read) m_reader = std::thread([this, pipe = m_notification] { ReadNotifications(pipe); });
  return true;
}

void BrokerPipeClient::ReadNotifications(HANDLE pipe) {
  VN::RCPtr<VN::LIBuffer> buffer = CreatePipeMessageBuffer();
  // Loops until a read fails. Messages that fail to decode are skipped instead of ending the loop.
  while (ReadMessage(pipe, *buffer)) {
    Notification notification{};
    if (!Decode(buffer, notification)) continue;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_notifications.push_back(notification);
    }
    m_changed.notify_all();
  }
}

void BrokerPipeClient::CloseRequestPipe() {
  if (m_request != INVALID_HANDLE_VALUE) CloseHandle(m_request);
  m_request = INVALID_HANDLE_VALUE;
}

// Both handles are closed and reset before the join; the reader's loop ends only when one of its
// reads fails.
void BrokerPipeClient::Close() {
  CloseRequestPipe();
  if (m_notification != INVALID_HANDLE_VALUE) CloseHandle(m_notification);
  m_notification = INVALID_HANDLE_VALUE;
  if (m_reader.joinable()) m_reader.join();
}

bool BrokerPipeClient::Set(int id, const VN::Variant &value) {
  VN::RCPtr<VN::LIBuffer> message;
  // EncodePipeMessage must return a positive result before anything is sent.
  return EncodePipeMessage(id, value, message) > 0 && WriteMessage(m_request, message);
}

bool BrokerPipeClient::Request(int firstId, uint32_t count) {
  VN::RCPtr<VN::LIBuffer> message;
  return EncodePipeRequestMessage(firstId, count, message) > 0 && WriteMessage(m_request, message);
}

// Synchronous round trip on the request pipe: the reply is read straight after the write, into the
// same buffer grown to the maximum. It is refused unless it decodes, carries the asked id and is
// of kind PipeMessageValue.
bool BrokerPipeClient::Get(int id, VN::VariantEx &value) {
  VN::RCPtr<VN::LIBuffer> message;
  if (EncodePipeGetMessage(id, message) < 0 || !WriteMessage(m_request, message)) return false;
  message->SetSize(kPipeMessageMaxSize);
  DWORD read = 0;
  if (!ReadFile(m_request, message->GetData(), kPipeMessageMaxSize, &read, nullptr)) return false;
  message->SetSize(read);
  int replyId = 0;
  uint32_t kind = 99;
  VN::Variant reply;
  if (DecodePipeMessage(message, &replyId, &reply, &kind) < 0 || replyId != id || kind != PipeMessageValue)
    return false;
  value.Variant::Assign(reply);
  return true;
}

bool BrokerPipeClient::WriteRaw(const void *bytes, DWORD size) {
  DWORD written = 0;
  return WriteFile(m_request, bytes, size, &written, nullptr) && written == size;
}

// Blocks on a read of the request pipe, so any reply that arrives instead of an end makes it
// return false.
bool BrokerPipeClient::RequestPipeEnded() {
  BYTE buffer[kPipeMessageMaxSize];
  DWORD read = 0;
  return !ReadFile(m_request, buffer, sizeof(buffer), &read, nullptr);
}

// Peeks without consuming anything; a failed peek reads as zero.
DWORD BrokerPipeClient::PendingBytes() {
  DWORD bytes = 0;
  return PeekNamedPipe(m_notification, nullptr, 0, nullptr, &bytes, nullptr) ? bytes : 0;
}

// Waiting first keeps ReadMessage from blocking past the bound on an empty pipe. Once the pipe has
// ended, the read fails and false is returned.
bool BrokerPipeClient::ReadNotification(Notification &notification) {
  VN::RCPtr<VN::LIBuffer> buffer = CreatePipeMessageBuffer();
  return machine::WaitUntil([&] { return PendingBytes() != 0 || NotificationPipeEnded(); }) &&
         ReadMessage(m_notification, *buffer) && Decode(buffer, notification);
}

// PeekNamedPipe fails once the broker's end of the pipe is gone.
bool BrokerPipeClient::NotificationPipeEnded() {
  return !PeekNamedPipe(m_notification, nullptr, 0, nullptr, nullptr, nullptr);
}

bool BrokerPipeClient::WaitForNotifications(size_t count) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, machine::kWaitBound,
                            [&] { return m_notifications.size() >= count; });
}

// Counts matching ids across every notification held, including ones that arrived before the call.
bool BrokerPipeClient::WaitForId(int id, size_t count) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, machine::kWaitBound, [&] {
    return static_cast<size_t>(std::count_if(m_notifications.begin(), m_notifications.end(),
                                             [&](const Notification &n) { return n.id == id; })) >= count;
  });
}

std::vector<BrokerPipeClient::Notification> BrokerPipeClient::TakeNotifications() {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::move(m_notifications);
}

}  // namespace BrokerTesting
