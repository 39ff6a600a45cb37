// A broker stand-in for the client library's tests: it serves one client on
// the device's two pipes from a thread of the test process, answers the
// handshake gets (-3 with its token, -4 with the attached flag and the
// handshake notification), echoes every set as a notification, answers a
// request with one notification per id, and answers other gets from its
// table of values. A few scripted faults test the client's side.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

class ScriptedBroker {
 public:
  // Gets of these ids get a faulty reply.
  static constexpr int kWrongIdReply = 90;   // a reply for another id
  static constexpr int kOversizeReply = 91;  // a 5000-byte message
  static constexpr int kNoReply = 92;        // no reply at all

  struct Options {
    int64_t token = 0x1122334455667788;
    bool attached = true;
    // The token comes back as a bool, which no client can use.
    bool refuseToken = false;
    // Another client's handshake notification, and a notification meant for
    // that client, go out first.
    bool foreignHandshakeFirst = false;
    // A client that leaves keeps its notification pipe: its reader is not
    // ended by the broker.
    bool keepNotificationPipe = false;
    // Each get of a value of the table is preceded by a notification of
    // that value (what a device change during a client's reads looks like).
    bool notifyBeforeGetReply = false;
  };

  ScriptedBroker(const VN::StringW &deviceIdText, Options options);
  ~ScriptedBroker();

  void SetValue(int id, const VN::Variant &value);
  // Runs on the broker's thread before each reply to a get of a table value
  // (after that get's notification, with notifyBeforeGetReply).
  void HoldGetReplies(std::function<void()> hold);
  // Sends a notification to the client (after its handshake).
  bool Notify(int id, const VN::Variant &value);
  // Ends the client's connection as a dying broker would.
  void Drop();
  // Waits (bounded) until the client has closed its request pipe.
  bool WaitForClientGone(DWORD timeoutMs);
  // Waits (bounded) until the client's reader is blocked in a read of the
  // notification pipe.
  bool WaitForReaderBlocked();
  // Parameter ids of the sets received, in order.
  std::vector<int> Sets();

 private:
  void Serve();
  bool Answer(const uint8_t *message, DWORD size);
  bool Write(HANDLE pipe, int id, const VN::Variant &value);

  Options m_options;
  HANDLE m_request = INVALID_HANDLE_VALUE;
  std::atomic<HANDLE> m_notification{INVALID_HANDLE_VALUE};
  VN::StringW m_notificationName;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int, VN::Variant> m_values;
  std::function<void()> m_holdGetReply;
  std::vector<int> m_sets;
  bool m_clientGone = false;
  std::thread m_thread;
};
