// The broker's pipe server and client list: accepts clients on the request
// and notification pipes by polling, keeps one LClientConnection per client,
// and fans every notification out to the live clients on its notification
// worker, in the order the root module produced them. Each client has its
// own queue of messages waiting for room in its pipe, so a slow client
// holds no other back; a client that takes nothing for kStuckClientMs, or
// has more than kMostMessagesWaiting messages waiting, is dropped.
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

  // Encodes the value once, in a buffer of the message's size, and queues it
  // for the worker.
  void OnParamValueChanged(VN::LRefCountedObject *sender, int id, const VN::Variant &value) override;

  // A client whose notification pipe has had no room for this long while a
  // message waited for it is dropped: it stopped reading.
  static constexpr ULONGLONG kStuckClientMs = 2000;
  // A client with more messages than this waiting for room in its pipe is
  // dropped: it reads slower than the broker notifies, and what the broker
  // holds for it stays bounded.
  static constexpr size_t kMostMessagesWaiting = 1024;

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
    // Since when its pipe has had no room for the front message.
    bool full = false;
    ULONGLONG fullSince = 0;
  };
  // The clients with something left to write, by token (a counter's, so in
  // the order they connected): the newest first.
  using Outboxes = std::map<int64_t, Outbox, std::greater<>>;

  static DWORD WINAPI WorkerProc(void *parameter);
  // Takes the whole queue before each pass of writes, so a burst costs one
  // wake.
  void Work();
  // Appends each message to the outbox of every client listed now.
  void Post(const std::deque<Queued> &fresh, uint64_t &serial, Outboxes &outboxes);
  // Gives every outbox's client as many messages as its pipe takes, outside
  // the client list's lock, and drops the clients that are gone, stuck or
  // too far behind. True when any pipe took a message.
  bool WritePass(Outboxes &outboxes);
  // Drops a client that is still connected and takes it off the list.
  void Forget(LClientConnection &client);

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
