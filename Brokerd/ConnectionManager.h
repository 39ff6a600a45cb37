// The broker's pipe server and client list: accepts clients on the request
// and notification pipes by polling, keeps one LClientConnection per client,
// and fans every notification out to the live clients on its notification
// worker, in the order the root module produced them.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "ClientConnection.h"
#include "ConnectedDevice.h"
#include "EngineInterface.h"
#include "ObjectBase/Mutex.h"
#include "SystemServices/Event.h"
#include "SystemServices/Thread.h"
#include "Utilities/Memory/LIBuffer.h"
#include "Utilities/Storage/StringT.h"

class LConnectionManager : public IDeviceNotificationReceiver, public virtual VN::LRefCountedObject {
 public:
  // Starts the notification worker.
  LConnectionManager();
  ~LConnectionManager() override;

  void SetDevice(const VN::RCPtr<LConnectedDevice> &device) { m_device = device; }

  // Serves until no client is left (or none came within the first polls).
  void ServePipes(const VN::StringW &deviceIdText);
  // Removes the connections whose thread has ended; the number left.
  int PruneClients();
  // Ends the device side (no notification is produced after it) and the
  // notification worker (queued notifications are dropped).
  void Shutdown();

  // Encodes the value once and queues it for the worker.
  void OnParamValueChanged(VN::LRefCountedObject *sender, int id, const VN::Variant &value) override;

 private:
  enum class PollResult { Connected, Listening, Failed };

  static HANDLE CreatePipe(const VN::StringW &name, DWORD pipeMode);
  static PollResult Poll(HANDLE pipe);
  // Polls the notification pipe of a client whose request pipe was accepted.
  static bool AwaitNotificationPipe(HANDLE pipe);
  void EmptyClients();

  struct Queued {
    VN::RCPtr<VN::LIBuffer> message;
    // The connection whose request produced it (0: none).
    int64_t origin;
  };
  // A message that a client is still to get.
  struct Due {
    // Its place in the queue's order.
    uint64_t serial;
    VN::RCPtr<VN::LIBuffer> message;
    // This client's request produced it: the client may be waiting for it.
    bool answer;
  };
  // One client's messages still to write, in the queue's order.
  struct Outbox {
    VN::RCPtr<LClientConnection> client;
    std::deque<Due> due;
  };
  // The clients with something left to write, by token (a counter's, so in
  // the order they connected): the newest first.
  using Outboxes = std::map<int64_t, Outbox, std::greater<>>;

  static DWORD WINAPI WorkerProc(void *parameter);
  // Takes the whole queue before each write, so a burst costs one wake.
  void Work();
  // Appends the message to the outbox of every client listed now.
  void Post(const Queued &queued, uint64_t serial, Outboxes &outboxes);
  void WriteNext(Outboxes &outboxes, uint64_t newest);
  // One message to one client, outside the client list's lock. False when
  // the client takes no more: it took none of this one (it is dropped) or
  // it had ended; it then leaves the list.
  bool Write(LClientConnection &client, const VN::RCPtr<VN::LIBuffer> &message);

  bool m_connectedOnce = false;
  bool m_exit = false;
  std::vector<VN::RCPtr<LClientConnection>> m_clients;
  VN::RCPtr<LConnectedDevice> m_device;
  // Guards m_clients only; no pipe call is made under it.
  VN::Mutex m_lock;

  // The notification queue; the worker waits on m_queued only when it found
  // the queue empty and said so in m_workerWaiting.
  VN::Mutex m_queueLock;
  std::deque<Queued> m_queue;
  bool m_workerWaiting = false;
  std::atomic<bool> m_stopping{false};
  VN::Event m_queued{true};
  VN::Thread m_worker;
};
