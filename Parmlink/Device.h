// One device instance known to the client library, and while connected the
// client end of its broker's two pipes: requests and their replies on the
// request pipe, notifications read by a reader thread and handed to the
// client's callback.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "ObjectBase/Mutex.h"
#include "ObjectBase/RCPtr.h"
#include "ParmlinkApi.h"
#include "ReplyDeadline.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RetriggerableThreader.h"
#include "SystemServices/ThreadWorker.h"
#include "Utilities/Memory/LIBuffer.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

class LDevice : public VN::LThreadWorker {
 public:
  explicit LDevice(const ZADI_DeviceID &id);
  ~LDevice() override;

  // -6 pipes not opened or handshake failed, 0 attached, 1 not attached;
  // E_FAIL when already connected.
  int Connect(const ZADI_DeviceID &id, ZADI_ParamCallback callback, void *context);
  int Disconnect();
  // The reply's size, or E_FAIL.
  int GetParamValue(int paramId, VN::Variant *out);
  // 0, E_FAIL, or E_INVALIDARG for a value too large for one message.
  int SetParamValue(int paramId, const VN::Variant *value);
  int RequestParamValues(int firstParamId, int count);
  int Run(const VN::RCPtr<VN::LRefCountedObject> &parameters) override;
  void ReadInstanceState(const VN::RCPtr<VN::LRegistryKey> &instanceKey);

  const ZADI_DeviceID &GetId() const { return m_id; }
  bool IsConnected() const { return m_notificationPipe != INVALID_HANDLE_VALUE; }
  bool IsAttached() const { return m_attached; }
  int64_t GetLastAttachTime() const { return m_lastAttachTime; }
  int64_t GetLastDetachTime() const { return m_lastDetachTime; }

  VN::StringW MakePipeBaseName() const;
  VN::StringW GetBrokerPath() const;

 private:
  int OpenPipes();
  int OpenRequestPipe(const VN::StringW &name);
  int OpenNotificationPipe(const VN::StringW &name);
  int WriteMessage();
  int ReadReply();
  // Writes the write buffer and, when asked, reads the reply into it, within
  // the reply deadline; E_FAIL when either failed or the deadline passed.
  int Exchange(bool readReply);
  void Deliver(int paramId, const VN::Variant &value);
  void CloseRequestPipe();
  bool WaitForReader(DWORD timeoutMs);

  ZADI_DeviceID m_id;
  ZADI_ParamCallback m_callback = nullptr;
  void *m_context = nullptr;
  HANDLE m_requestPipe = INVALID_HANDLE_VALUE;
  // Marks the connection: open from a successful Connect to Disconnect.
  HANDLE m_notificationPipe = INVALID_HANDLE_VALUE;
  // The handle the reader reads; whoever takes it out closes it.
  std::atomic<HANDLE> m_readerPipe{INVALID_HANDLE_VALUE};
  VN::RetriggerableThreader m_reader;
  VN::RCPtr<LReplyDeadline> m_replyDeadline;
  std::atomic<bool> m_stop{false};
  // Held by Get, Set and Request across their write and reply.
  VN::Mutex m_mutex;
  // Held by the reader while it delivers, so a delivery never waits for an
  // exchange's reply; guards the connection token and m_live. Never taken
  // together with m_mutex.
  VN::Mutex m_deliveryMutex;
  VN::RCPtr<VN::LIBuffer> m_writeBuffer;
  VN::RCPtr<VN::LIBuffer> m_readBuffer;
  VN::Variant m_notificationValue;
  int64_t m_connectionToken = -1;
  bool m_live = false;
  bool m_attached = false;
  int64_t m_lastAttachTime = 0;
  int64_t m_lastDetachTime = 0;
};
