// A small client of the broker's pipe protocol for tests: opens the request
// and notification pipes, sends sets, gets, requests and raw bytes, and keeps
// every notification that arrives (read on a thread of its own) for bounded
// waits, or leaves them in the pipe for the test to read one by one.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/VariantEx.h"

namespace BrokerTesting {

class BrokerPipeClient {
 public:
  struct Notification {
    int id;
    VN::VariantEx value;
  };

  ~BrokerPipeClient();

  enum class Notifications { Read, OpenButNeverRead, NotOpened };

  // Retries while the broker has not created its pipes yet (bounded).
  bool Connect(const VN::StringW &deviceIdText, Notifications mode = Notifications::Read);
  void Close();
  void CloseRequestPipe();

  bool Set(int id, const VN::Variant &value);
  bool Request(int firstId, uint32_t count);
  // The reply's value; false when no well-formed reply came.
  bool Get(int id, VN::VariantEx &value);
  bool WriteRaw(const void *bytes, DWORD size);
  // True when the broker ended the connection: the next read fails.
  bool RequestPipeEnded();

  // Waits (bounded) until `count` notifications have arrived.
  bool WaitForNotifications(size_t count);
  // Waits until `count` notifications of that id have arrived.
  bool WaitForId(int id, size_t count = 1);
  std::vector<Notification> TakeNotifications();
  // For a client that does not read on its own (OpenButNeverRead): the bytes
  // waiting in its notification pipe, and the next notification once one
  // is there (bounded); false when none came or the broker let go of the
  // pipe.
  DWORD PendingBytes();
  bool ReadNotification(Notification &notification);
  // True once the broker has let go of the notification pipe (it dropped
  // the client): what was left in it is gone too.
  bool NotificationPipeEnded();
  HANDLE RequestHandle() const { return m_request; }
  HANDLE NotificationHandle() const { return m_notification; }

 private:
  void ReadNotifications(HANDLE pipe);

  HANDLE m_request = INVALID_HANDLE_VALUE;
  HANDLE m_notification = INVALID_HANDLE_VALUE;
  std::thread m_reader;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Notification> m_notifications;
};

}  // namespace BrokerTesting
