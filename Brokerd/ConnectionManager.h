// The broker's pipe server and client list: accepts clients on the request
// and notification pipes by polling, keeps one LClientConnection per client,
// and fans every notification out to the live clients on its thread pool's
// single worker, in the order the root module produced them.
#pragma once

#include <windows.h>

#include <vector>

#include "ClientConnection.h"
#include "ConnectedDevice.h"
#include "EngineInterface.h"
#include "ObjectBase/Mutex.h"
#include "SystemServices/ThreadPool.h"
#include "SystemServices/ThreadWorker.h"
#include "Utilities/Storage/StringT.h"

class LConnectionManager : public IDeviceNotificationReceiver, public VN::LThreadWorker {
 public:
  LConnectionManager() = default;
  ~LConnectionManager() override;

  void SetDevice(const VN::RCPtr<LConnectedDevice> &device) { m_device = device; }
  void SetThreadPool(const VN::RCPtr<VN::LThreadPool> &pool) { m_pool = pool; }

  // Serves until no client is left (or none came within the first polls).
  void ServePipes(const VN::StringW &deviceIdText);
  // Removes the connections whose thread has ended; the number left.
  int PruneClients();
  // Ends the device side (no notification is produced after it) and the
  // pool (queued notifications are dropped).
  void Shutdown();

  void OnParamValueChanged(VN::LRefCountedObject *sender, int id, const VN::Variant &value) override;
  // The notification job: the encoded message to every live client.
  int Run(const VN::RCPtr<VN::LRefCountedObject> &message) override;

 private:
  enum class PollResult { Connected, Listening, Failed };

  static HANDLE CreatePipe(const VN::StringW &name, DWORD pipeMode);
  static PollResult Poll(HANDLE pipe);
  // Polls the notification pipe of a client whose request pipe was accepted.
  static bool AwaitNotificationPipe(HANDLE pipe);
  void EmptyClients();

  bool m_connectedOnce = false;
  bool m_exit = false;
  std::vector<VN::RCPtr<LClientConnection>> m_clients;
  VN::RCPtr<LConnectedDevice> m_device;
  VN::RCPtr<VN::LThreadPool> m_pool;
  VN::Mutex m_lock;
};
