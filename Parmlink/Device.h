// One device instance known to the client library, and while connected the
// client end of its broker's two pipes: requests and their replies on the
// request pipe, notifications read by a reader thread and handed to the
// client's callback.
//
// Locks, always taken in this order: the delivery mutex (the reader, across
// one callback) before the lifecycle mutex (Connect and Disconnect) before
// the exchange mutex (one write and its reply) before the reply deadline's.
// No thread waits for a delivery or the reader while it holds a lock: a
// callback may call every export but ZADI_DisconnectDevice and
// ZADI_ReleaseAll, for any device, also while another thread disconnects.
//
// Delivery opens at the handshake notification that carries this
// connection's token and closes at every disconnect. A reader that ends
// without a disconnect (the broker ended, dropped this client, or sent what
// is not a value) hands the callback the attach state false once; the device
// stays connected until it is disconnected.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "ObjectBase/Mutex.h"
#include "ObjectBase/RCPtr.h"
#include "ParmlinkApi.h"
#include "ReplyDeadline.h"
#include "SystemServices/Event.h"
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
  // -5 when connected (also while connecting or disconnecting).
  int Connect(ZADI_ParamCallback callback, void *context);
  // 0; -2 when not connected (or another thread's disconnect is under way).
  int Disconnect();
  // The reply's size, or E_FAIL.
  int GetParamValue(int paramId, VN::Variant *out);
  // 0, E_FAIL, or E_INVALIDARG for a value too large for one message.
  int SetParamValue(int paramId, const VN::Variant *value);
  int RequestParamValues(int firstParamId, int count);
  int Run(const VN::RCPtr<VN::LRefCountedObject> &parameters) override;
  void ReadInstanceState(const VN::RCPtr<VN::LRegistryKey> &instanceKey);

  const ZADI_DeviceID &GetId() const { return m_id; }
  // From a successful Connect until its Disconnect has ended.
  bool IsConnected() const { return m_link == Link::Connected || m_link == Link::Disconnecting; }
  // Connected, or a Connect is under way: the manager keeps the device, and
  // value calls go to its pipes (a callback's call during the handshake).
  bool IsInUse() const { return m_link != Link::Idle; }
  bool IsAttached() const { return m_attached; }
  int64_t GetLastAttachTime() const { return m_lastAttachTime; }
  int64_t GetLastDetachTime() const { return m_lastDetachTime; }

  VN::StringW MakePipeBaseName() const;
  VN::StringW GetBrokerPath() const;

 private:
  enum class Link { Idle, Connecting, Connected, Disconnecting };

  // Connect's work under the lifecycle mutex; on failure nothing is left open.
  int Open();
  // 0 opened and the token read; kTryAgain when the broker went away before
  // the handshake (a broker that was ending), E_FAIL otherwise.
  int OpenConnection();
  int OpenPipes();
  int OpenRequestPipe(const VN::StringW &name);
  int OpenNotificationPipe(const VN::StringW &name);
  // Starts the broker program; false when there is none to start.
  bool StartBroker();
  // Whether the broker last started has ended because another broker still
  // held the instance (one that is ending).
  bool StartedBrokerFoundAnother();
  void CloseBrokerProcess();
  void ClosePipes();
  int WriteMessage();
  int ReadReply();
  // Writes the write buffer and, when asked, reads the reply into it, within
  // the reply deadline; E_FAIL when either failed or the deadline passed.
  int Exchange(bool readReply);
  void Deliver(int paramId, const VN::Variant &value);
  // The attach state false to the callback, unless a disconnect is under way.
  void ReportLoss();
  void CloseRequestPipe();
  // The broker has let the request pipe go (or it is closed).
  bool RequestPipeBroken();
  bool WaitForReader(DWORD timeoutMs);

  const ZADI_DeviceID m_id;
  ZADI_ParamCallback m_callback = nullptr;
  void *m_context = nullptr;
  // Written under the exchange mutex.
  HANDLE m_requestPipe = INVALID_HANDLE_VALUE;
  HANDLE m_notificationPipe = INVALID_HANDLE_VALUE;
  // The broker program this Connect started, while it has not been seen to
  // end; INVALID_HANDLE_VALUE when none.
  HANDLE m_brokerProcess = INVALID_HANDLE_VALUE;
  // Changed under the lifecycle mutex; read without it.
  std::atomic<Link> m_link{Link::Idle};
  VN::Mutex m_lifecycleMutex;
  // The handle the reader reads; whoever takes it out closes it.
  std::atomic<HANDLE> m_readerPipe{INVALID_HANDLE_VALUE};
  VN::RetriggerableThreader m_reader;
  VN::RCPtr<LReplyDeadline> m_replyDeadline;
  // Set when the reader's job has ended (null: its end is polled).
  VN::RCPtr<VN::LEvent> m_readerEnded;
  std::atomic<bool> m_stop{false};
  // The exchange mutex: held by Get, Set and Request across their write and
  // reply.
  VN::Mutex m_mutex;
  // Held by the reader while it delivers, so a delivery never waits for an
  // exchange's reply; guards m_live, and the stop flag's last look before a
  // delivery.
  VN::Mutex m_deliveryMutex;
  VN::RCPtr<VN::LIBuffer> m_writeBuffer;
  VN::RCPtr<VN::LIBuffer> m_readBuffer;
  VN::Variant m_notificationValue;
  // Read before the reader starts; the reader only compares.
  int64_t m_connectionToken = -1;
  // The delivery gate.
  bool m_live = false;
  bool m_attached = false;
  int64_t m_lastAttachTime = 0;
  int64_t m_lastDetachTime = 0;
};
