/*
 * Serves one client's requests on a thread of its own and offers a non-blocking write for its
 * notifications. Create resumes the thread only after construction, so Serve sees every member
 * set. Serve reads one message at a time and passes it to HandleRequest, which calls the shared
 * device under an OriginScope carrying this connection's token, then writes any reply. Drop and
 * the destructor disconnect the pipes, so a blocked read fails and the thread ends before the
 * object is freed.
 */
#include "ClientConnection.h"

#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"

namespace {

// Pre-increment makes the first token 1, so 0 stays free to mean no connection.
int64_t NextToken() {
  static std::atomic<int64_t> last{0};
  return ++last;
}

// Per thread, so each client thread's token is seen only by calls made on that thread.
thread_local int64_t requestOrigin = 0;

// Marks the calling thread as handling a request of one connection.
class OriginScope {
 public:
  explicit OriginScope(int64_t token) { requestOrigin = token; }
  // Runs on every return of HandleRequest, so later work on this thread is never credited to a
  // connection.
  ~OriginScope() { requestOrigin = 0; }
  OriginScope(const OriginScope &) = delete;
  OriginScope &operator=(const OriginScope &) = delete;
};

}  // namespace

VN::RCPtr<LClientConnection> LClientConnection::Create(const VN::RCPtr<LConnectedDevice> &device, HANDLE request,
                                                       HANDLE notification) {
  VN::RCPtr<LClientConnection> connection(new LClientConnection(device, request, notification));
  connection->m_thread.Resume();
  return connection;
}

// The thread holds no counted reference: the destructor waits for it, so
// the connection outlives its thread, and a last release never runs on it.
LClientConnection::LClientConnection(const VN::RCPtr<LConnectedDevice> &device, HANDLE request, HANDLE notification)
    : m_token(NextToken()),
      m_thread(&LClientConnection::ThreadProc, this),
      m_device(device),
      m_request(request),
      m_notification(notification) {}

LClientConnection::~LClientConnection() {
  Drop();
  // The thread is waited for only if it was created.
  if (m_thread.GetHandle()) m_thread.Wait(INFINITE);
  ClosePipe(m_request, true);
  ClosePipe(m_notification, false);
  m_device.Reset();
}

// The notification pipe is not flushed: a flush waits until the client has
// read everything, which a client that stopped reading never does.
void LClientConnection::ClosePipe(HANDLE &pipe, bool flush) {
  if (pipe == INVALID_HANDLE_VALUE) return;
  if (flush) FlushFileBuffers(pipe);
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  pipe = INVALID_HANDLE_VALUE;
}

int64_t LClientConnection::RequestOrigin() { return requestOrigin; }

bool LClientConnection::HasEnded() const { return !m_thread.GetHandle() || m_thread.IsFinished(); }

DWORD WINAPI LClientConnection::ThreadProc(void *parameter) {
  return static_cast<LClientConnection *>(parameter)->Serve();
}

DWORD LClientConnection::Serve() {
  if (m_request == INVALID_HANDLE_VALUE) return 0;
  VN::RCPtr<VN::LIBuffer> in = CreatePipeMessageBuffer();
  VN::RCPtr<VN::LIBuffer> out = CreatePipeMessageBuffer();
  if (!in || !out) return 0;
  for (;;) {
    // The buffer grows to the maximum before each read and is cut to the bytes read after it. A
    // failed read or a zero-byte read ends the loop.
    in->SetSize(kPipeMessageMaxSize);
    DWORD read = 0;
    if (!ReadFile(m_request, in->GetData(), kPipeMessageMaxSize, &read, nullptr) || read == 0) break;
    in->SetSize(read);
    out->SetSize(0);
    // A negative result ends the client: a decode failure, an unknown kind or a failed encode. An
    // empty out means nothing is written back, as for Value and RequestValues.
    if (HandleRequest(in, out) < 0) break;
    if (out->GetSize() != 0) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(out->GetSize());
      if (!WriteFile(m_request, out->GetData(), size, &written, nullptr) || written != size) break;
    }
  }
  // The lock keeps Drop from disconnecting the handle while it is being closed and reset.
  VN::CriticalSectionLock guard(m_requestLock);
  ClosePipe(m_request, true);
  return 1;
}

int LClientConnection::HandleRequest(const VN::RCPtr<VN::LIBuffer> &in, VN::RCPtr<VN::LIBuffer> &out) {
  int id = 0;
  uint32_t kind = 0;
  VN::Variant value;
  const HRESULT size = DecodePipeMessage(in, &id, &value, &kind);
  if (size < 0) return size;
  const OriginScope origin(m_token);
  switch (kind) {
    case PipeMessageValue:
      m_device->SetParamValue(id, value);
      return size;
    case PipeMessageRequestValues:
      m_device->RequestParamValues(id, value.GetInt32());
      return size;
    case PipeMessageGet: {
      VN::Variant reply;
      // The token goes out as a type-3 variant of 8 bytes. For AttachSync the device's result 0
      // replies true and 1 replies false; any other result leaves the reply empty.
      if (id == ParamIdConnectionToken) {
        const int64_t token = GetToken();
        reply.SetFromData(3, &token, sizeof(token));
      } else if (id == ParamIdAttachSync) {
        VN::Variant token;
        const int64_t own = GetToken();
        token.SetFromData(3, &own, sizeof(own));
        const int result = m_device->SetParamValue(ParamIdAttachSync, token);
        if (result == 0 || result == 1) reply.SetBool(result == 0);
      } else {
        m_device->GetParamValue(id, reply);
      }
      const HRESULT encoded = EncodePipeMessage(id, reply, out);
      return encoded < 0 ? encoded : size;
    }
    default:
      return E_FAIL;
  }
}

// The notification pipe is non-blocking and of message type: a message goes
// whole or, when the pipe lacks room for it, not at all (0 bytes written).
LClientConnection::Delivery LClientConnection::TryNotify(const VN::RCPtr<VN::LIBuffer> &buffer) {
  // Ended is checked first, so a gone client is reported even while its notification handle is
  // still open.
  if (HasEnded()) return Delivery::Ended;
  if (!buffer || buffer->GetSize() == 0 || m_notification == INVALID_HANDLE_VALUE) return Delivery::Taken;
  const DWORD size = static_cast<DWORD>(buffer->GetSize());
  DWORD written = 0;
  if (!WriteFile(m_notification, buffer->GetData(), size, &written, nullptr)) return Delivery::Taken;
  return written != 0 ? Delivery::Taken : Delivery::NoRoom;
}

void LClientConnection::Drop() {
  {
    VN::CriticalSectionLock guard(m_requestLock);
    // Only disconnected, not closed, because the client thread still uses the handle and closes it
    // itself.
    if (m_request != INVALID_HANDLE_VALUE) DisconnectNamedPipe(m_request);
  }
  ClosePipe(m_notification, false);
}
