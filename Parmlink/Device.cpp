#include "Device.h"

#include <cstring>

#include "LibraryModule.h"
#include "Protocol/AttachSyncRecord.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/ParamIds.h"
#include "Protocol/PipeMessage.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantBlock.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

constexpr DWORD kPipeBusyWaitMs = 20000;
constexpr int kOpenTries = 100;
constexpr DWORD kOpenRetryMs = 50;
constexpr DWORD kReaderPollMs = 50;
// Connect's tries at reaching a broker that does not let its pipes go before
// the handshake (one that was ending lets them go).
constexpr int kConnectAttempts = 3;
constexpr int kTryAgain = 1;
// A broker's exit code when another broker holds the instance's mutex.
constexpr DWORD kBrokerExitAlreadyServed = static_cast<DWORD>(-2);
// How long Disconnect waits for the broker to close the notification pipe
// before it closes the reader's end itself, and then for the reader to end.
constexpr DWORD kReaderEndWaitMs = 5000;

void CloseHandleOnce(HANDLE &handle) {
  if (handle == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// One of the broker's pipes, opened in message read mode; else
// INVALID_HANDLE_VALUE with the open's last error. A pipe whose mode cannot
// be set (its broker let it go at once) is closed and reads as
// ERROR_BROKEN_PIPE.
HANDLE OpenMessagePipe(const VN::StringW &name, DWORD attributes) {
  HANDLE pipe =
      CreateFileW(name.GetChars(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, attributes, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return pipe;
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return pipe;
  CloseHandle(pipe);
  SetLastError(ERROR_BROKEN_PIPE);
  return INVALID_HANDLE_VALUE;
}

// The header of a reply: a value message (kind at byte 4) for `paramId`
// (at byte 8).
bool IsValueReplyFor(const VN::RCPtr<VN::LIBuffer> &reply, int paramId) {
  if (reply->GetSize() < kPipeMessageHeaderSize) return false;
  uint32_t kind = 0;
  int32_t id = 0;
  const auto *bytes = static_cast<const BYTE *>(reply->GetData());
  std::memcpy(&kind, bytes + 4, sizeof(kind));
  std::memcpy(&id, bytes + 8, sizeof(id));
  return kind == PipeMessageValue && id == paramId;
}

}  // namespace

LDevice::LDevice(const ZADI_DeviceID &id)
    : m_id(id),
      m_replyDeadline(new LReplyDeadline()),
      m_readerEnded(VN::LEvent::Create(true)),
      m_writeBuffer(CreatePipeMessageBuffer()) {}

LDevice::~LDevice() {
  if (IsConnected()) Disconnect();
  CloseBrokerProcess();
}

VN::StringW LDevice::MakePipeBaseName() const {
  return FormatDeviceIdText(std::span<const BYTE, kDeviceIdSize>(m_id.bytes, kDeviceIdSize));
}

VN::StringW LDevice::GetBrokerPath() const {
  VN::StringW path = GetLibraryFolder() + VN::StringW(u"Brokerd.exe");

  using namespace VN::RegistryLayout;
  if (VN::RCPtr<VN::LRegistryKey> driverKey = OpenDriverKey()) {
    VN::VariantEx folder, program;
    if (driverKey->QueryValue(kSoftwarePathValue, folder) == 0 && driverKey->QueryValue(kBrokerdValue, program) == 0)
      path = VN::StringW(folder.GetString()) + VN::StringW(u"\\") + VN::StringW(program.GetString());
  }
  return path;
}

bool LDevice::StartBroker() {
  VN::StringW program = GetBrokerPath();
  if (GetFileAttributesW(program.GetChars()) == INVALID_FILE_ATTRIBUTES) return false;
  VN::StringW commandLine =
      VN::StringW(u"\"") + program + VN::StringW(u"\" DeviceID=\"") + MakePipeBaseName() + VN::StringW(u"\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the text, so it gets a writable copy.
  WCHAR *text = commandLine.Lock(commandLine.GetLength() + 1);
  if (CreateProcessW(nullptr, text, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseBrokerProcess();
    m_brokerProcess = process.hProcess;
  }
  commandLine.Unlock();
  return true;
}

bool LDevice::StartedBrokerFoundAnother() {
  if (m_brokerProcess == INVALID_HANDLE_VALUE || WaitForSingleObject(m_brokerProcess, 0) != WAIT_OBJECT_0) return false;
  DWORD exitCode = 0;
  const bool foundAnother = GetExitCodeProcess(m_brokerProcess, &exitCode) && exitCode == kBrokerExitAlreadyServed;
  CloseBrokerProcess();
  return foundAnother;
}

void LDevice::CloseBrokerProcess() { CloseHandleOnce(m_brokerProcess); }

// A broker that is ending closes its pipe (also one a client has just
// opened) but still holds the instance's mutex, so the broker started here
// ends at once: an open that loses its pipe is tried again, and the broker
// is started again, until the pipe is had or the tries run out. A busy pipe
// is waited for up to kPipeBusyWaitMs in slices of one try's pause: an
// ending broker's pipe may be busy (an instance it disconnected) and then
// go while the connect waits, and in slices its going is seen within one
// pause, whether or not a wait under way ends with it.
int LDevice::OpenRequestPipe(const VN::StringW &name) {
  bool brokerStarted = false;
  DWORD busyWaitedMs = 0;
  for (int tries = 0;;) {
    HANDLE pipe = OpenMessagePipe(name, 0);
    if (pipe != INVALID_HANDLE_VALUE) {
      VN::CriticalSectionLock lock(m_mutex);
      m_requestPipe = pipe;
      return 0;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_BUSY) {
      if (WaitNamedPipeW(name.GetChars(), kOpenRetryMs)) continue;
      if (GetLastError() == ERROR_SEM_TIMEOUT) {
        busyWaitedMs += kOpenRetryMs;
        if (busyWaitedMs >= kPipeBusyWaitMs) return E_FAIL;
        continue;
      }
    } else if (error != ERROR_BROKEN_PIPE && (!brokerStarted || StartedBrokerFoundAnother())) {
      if (!StartBroker()) return E_FAIL;
      brokerStarted = true;
    }
    if (++tries == kOpenTries) return E_FAIL;
    Sleep(kOpenRetryMs);
  }
}

// kTryAgain when the broker that accepted the request pipe has let it go
// (it was ending): a new broker has to be reached. An ending broker's
// instances may still be there, busy, while it never makes this client's:
// the wait for a busy pipe is one try's pause, and the request pipe is
// looked at after each.
int LDevice::OpenNotificationPipe(const VN::StringW &name) {
  for (int tries = 0;;) {
    HANDLE pipe = OpenMessagePipe(name, FILE_ATTRIBUTE_TEMPORARY);
    if (pipe != INVALID_HANDLE_VALUE) {
      m_notificationPipe = pipe;
      return 0;
    }
    const bool busy = GetLastError() == ERROR_PIPE_BUSY;
    if (busy && WaitNamedPipeW(name.GetChars(), kOpenRetryMs)) continue;
    if (RequestPipeBroken()) return kTryAgain;
    if (++tries == kOpenTries) return E_FAIL;
    if (!busy) Sleep(kOpenRetryMs);
  }
}

int LDevice::OpenPipes() {
  VN::StringW baseName = MakePipeBaseName();
  if (OpenRequestPipe(RequestPipeName(baseName)) != 0) return E_FAIL;
  const int opened = OpenNotificationPipe(NotificationPipeName(baseName));
  if (opened != 0) {
    VN::CriticalSectionLock lock(m_mutex);
    CloseRequestPipe();
  }
  return opened;
}

void LDevice::CloseRequestPipe() { CloseHandleOnce(m_requestPipe); }

bool LDevice::RequestPipeBroken() {
  VN::CriticalSectionLock lock(m_mutex);
  return !PeekNamedPipe(m_requestPipe, nullptr, 0, nullptr, nullptr, nullptr);
}

void LDevice::ClosePipes() {
  {
    VN::CriticalSectionLock lock(m_mutex);
    CloseRequestPipe();
  }
  CloseHandleOnce(m_notificationPipe);
}

int LDevice::OpenConnection() {
  const int opened = OpenPipes();
  if (opened != 0) return opened;
  // Without the connection's token no handshake notification can match, and
  // every notification would be dropped for the connection's life: such a
  // connection is refused rather than reported as "not attached". A broker
  // that lets the pipes go before it answers was ending.
  VN::VariantEx value;
  const int got = GetParamValue(ParamIdConnectionToken, &value);
  if (got >= 0 && value.GetType() == VN::VariantBlock::kInt64) {
    m_connectionToken = value.GetInt64();
    return 0;
  }
  const bool brokerLeft = got < 0 && !PeekNamedPipe(m_notificationPipe, nullptr, 0, nullptr, nullptr, nullptr);
  ClosePipes();
  return brokerLeft ? kTryAgain : E_FAIL;
}

int LDevice::Connect(ZADI_ParamCallback callback, void *context) {
  VN::CriticalSectionLock lifecycle(m_lifecycleMutex);
  if (m_link != Link::Idle) return ZADI_AlreadyConnected;
  m_link = Link::Connecting;
  m_callback = callback;
  m_context = context;
  const int result = Open();
  CloseBrokerProcess();
  m_link = result < 0 ? Link::Idle : Link::Connected;
  return result;
}

// The token is read before the reader starts, so the reader only compares
// it; delivery stays closed until the handshake that carries it.
int LDevice::Open() {
  if (!m_replyDeadline->Start()) return ZADI_PipesNotOpened;
  int opened = kTryAgain;
  for (int attempt = 0; opened == kTryAgain && attempt < kConnectAttempts; ++attempt) opened = OpenConnection();
  if (opened != 0) {
    m_replyDeadline->Stop();
    return ZADI_PipesNotOpened;
  }
  m_stop = false;
  m_live = false;
  m_readerPipe = m_notificationPipe;
  if (m_reader.TriggerWithEvent(VN::RCPtr<VN::LThreadWorker>(this), VN::RCPtr<VN::LRefCountedObject>(),
                                m_readerEnded, THREAD_PRIORITY_NORMAL) < 0) {
    m_readerPipe = INVALID_HANDLE_VALUE;
    ClosePipes();
    m_replyDeadline->Stop();
    return ZADI_PipesNotOpened;
  }
  VN::VariantEx value;
  if (GetParamValue(ParamIdAttachSync, &value) < 0) return ZADI_NotAttached;
  return value.GetBool() ? ZADI_OK : ZADI_NotAttached;
}

bool LDevice::WaitForReader(DWORD timeoutMs) {
  if (m_readerEnded) return !m_reader.IsBusy() || m_readerEnded->Wait(timeoutMs) == WAIT_OBJECT_0;
  for (DWORD waited = 0; m_reader.IsBusy(); waited += kReaderPollMs) {
    if (waited >= timeoutMs) return false;
    Sleep(kReaderPollMs);
  }
  return true;
}

// Only the state changes take the lifecycle mutex: the waits for the
// delivery and the reader hold no lock, so a callback under way may call the
// library (even connect this device: it is told it is connected).
int LDevice::Disconnect() {
  {
    VN::CriticalSectionLock lifecycle(m_lifecycleMutex);
    if (m_link != Link::Connected) return ZADI_NotListed;
    m_link = Link::Disconnecting;
    VN::CriticalSectionLock lock(m_mutex);
    m_stop = true;
    CloseRequestPipe();
  }
  Sleep(0);
  // A delivery under way ends before Disconnect goes on; none starts after,
  // and the next connection's delivery opens only at its own handshake.
  {
    VN::CriticalSectionLock delivery(m_deliveryMutex);
    m_live = false;
  }
  // The broker ends this client when its request pipe closes, which fails the
  // reader's pending read. A broker that does not is not waited for without
  // limit: closing the reader's end fails the read as well.
  if (!WaitForReader(kReaderEndWaitMs)) {
    HANDLE pipe = m_readerPipe.exchange(INVALID_HANDLE_VALUE);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    WaitForReader(kReaderEndWaitMs);
  }
  m_replyDeadline->Stop();
  VN::CriticalSectionLock lifecycle(m_lifecycleMutex);
  m_notificationPipe = INVALID_HANDLE_VALUE;
  m_link = Link::Idle;
  return 0;
}

int LDevice::WriteMessage() {
  if (m_requestPipe == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD size = static_cast<DWORD>(m_writeBuffer->GetSize());
  DWORD written = 0;
  if (!WriteFile(m_requestPipe, m_writeBuffer->GetData(), size, &written, nullptr) || written != size) return E_FAIL;
  return 0;
}

// One reply message into the write buffer. A reply longer than the buffer is
// read to its end and refused, so that its tail is never taken for the next
// reply.
int LDevice::ReadReply() {
  m_writeBuffer->SetSize(kPipeMessageMaxSize);
  DWORD read = 0;
  if (ReadFile(m_requestPipe, m_writeBuffer->GetData(), kPipeMessageMaxSize, &read, nullptr)) {
    m_writeBuffer->SetSize(read);
    return 0;
  }
  while (GetLastError() == ERROR_MORE_DATA &&
         !ReadFile(m_requestPipe, m_writeBuffer->GetData(), kPipeMessageMaxSize, &read, nullptr)) {
  }
  m_writeBuffer->SetSize(0);
  return E_FAIL;
}

int LDevice::Exchange(bool readReply) {
  const uint64_t ticket = m_replyDeadline->Begin(m_requestPipe);
  int result = WriteMessage();
  if (result == 0 && readReply) result = ReadReply();
  if (m_replyDeadline->End(ticket)) {
    // The watch closed the request pipe; the broker ends this client.
    m_requestPipe = INVALID_HANDLE_VALUE;
    return E_FAIL;
  }
  return result;
}

int LDevice::GetParamValue(int paramId, VN::Variant *out) {
  VN::CriticalSectionLock lock(m_mutex);
  if (EncodePipeGetMessage(paramId, m_writeBuffer) < 0) return E_FAIL;
  if (Exchange(true) != 0) return E_FAIL;
  // Only a value message for the asked id may reach the caller's value; the
  // codec checks the whole message before it writes to `out`.
  if (!IsValueReplyFor(m_writeBuffer, paramId)) return E_FAIL;
  const HRESULT size = DecodePipeMessage(m_writeBuffer, nullptr, out, nullptr);
  return size < 0 ? E_FAIL : size;
}

int LDevice::SetParamValue(int paramId, const VN::Variant *value) {
  VN::CriticalSectionLock lock(m_mutex);
  // The broker ends a connection whose message exceeds its limit; such a
  // value is refused here instead of silently losing the connection.
  if (EncodePipeMessage(paramId, *value, m_writeBuffer) < 0) return E_INVALIDARG;
  return Exchange(false);
}

int LDevice::RequestParamValues(int firstParamId, int count) {
  VN::CriticalSectionLock lock(m_mutex);
  if (EncodePipeRequestMessage(firstParamId, static_cast<uint32_t>(count), m_writeBuffer) < 0) return E_FAIL;
  return Exchange(false);
}

void LDevice::Deliver(int paramId, const VN::Variant &value) {
  if (paramId == ParamIdAttachSync) {
    int64_t token = 0;
    bool attached = false;
    if (!ReadAttachSyncRecord(value, &token, &attached) || token != m_connectionToken) return;
    m_live = true;
    VN::Variant state(attached);
    m_callback(m_context, &m_id, ParamIdAttachedState, &state);
    return;
  }
  if (m_live) m_callback(m_context, &m_id, paramId, &value);
}

void LDevice::ReportLoss() {
  VN::CriticalSectionLock lock(m_deliveryMutex);
  if (m_stop) return;
  VN::Variant state(false);
  m_callback(m_context, &m_id, ParamIdAttachedState, &state);
}

int LDevice::Run(const VN::RCPtr<VN::LRefCountedObject> &) {
  m_readBuffer = CreatePipeMessageBuffer();
  HANDLE pipe = m_readerPipe.load();
  bool reading = true;
  while (reading && !m_stop) {
    m_readBuffer->SetSize(kPipeMessageMaxSize);
    DWORD read = 0;
    if (!ReadFile(pipe, m_readBuffer->GetData(), kPipeMessageMaxSize, &read, nullptr)) break;
    m_readBuffer->SetSize(read);
    for (size_t offset = 0; offset < read;) {
      int id = 0;
      uint32_t kind = 0;
      HRESULT size = DecodePipeMessage(m_readBuffer, &id, &m_notificationValue, &kind, offset);
      if (size < 0 || kind != PipeMessageValue) {
        reading = false;
        break;
      }
      VN::CriticalSectionLock lock(m_deliveryMutex);
      if (m_stop) {
        reading = false;
        break;
      }
      Deliver(id, m_notificationValue);
      offset += static_cast<size_t>(size);
    }
  }
  pipe = m_readerPipe.exchange(INVALID_HANDLE_VALUE);
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  // Ended without a disconnect: the broker is gone for this client.
  ReportLoss();
  return 0;
}

void LDevice::ReadInstanceState(const VN::RCPtr<VN::LRegistryKey> &instanceKey) {
  if (!instanceKey) return;
  using namespace VN::RegistryLayout;
  bool attached = false;
  if (VN::RCPtr<VN::LRegistryKey> attachedKey = instanceKey->OpenSubKey(kAttachedKey)) {
    VN::VariantEx value;
    if (attachedKey->QueryValue(VN::StringW(), value) == 0) attached = value.GetBool();
  }
  VN::VariantEx attachTime, detachTime;
  m_attached = attached;
  m_lastAttachTime = instanceKey->QueryValue(kLastAttachTimeValue, attachTime) == 0 ? attachTime.GetInt64() : 0;
  m_lastDetachTime = instanceKey->QueryValue(kLastDetachTimeValue, detachTime) == 0 ? detachTime.GetInt64() : 0;
}
