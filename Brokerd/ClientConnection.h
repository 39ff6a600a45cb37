// One accepted client: its two pipe instances and a thread of its own that
// reads requests from the request pipe, hands them to the device side and
// writes the replies. The notification worker writes the client's
// notifications on the notification pipe, which never blocks: a write that
// finds no room returns at once, and the worker decides when to try again
// and when to give the client up.
#pragma once

#include <windows.h>

#include <atomic>

#include "ConnectedDevice.h"
#include "SystemServices/Thread.h"
#include "Utilities/Memory/LIBuffer.h"

class LClientConnection : public virtual VN::LRefCountedObject {
 public:
  // The connection owns both handles; its thread starts at once.
  static VN::RCPtr<LClientConnection> Create(const VN::RCPtr<LConnectedDevice> &device, HANDLE request,
                                             HANDLE notification);
  // Drops the pipes first, so that a client thread blocked in its read ends,
  // then waits for the thread to stop before anything is freed.
  ~LClientConnection() override;

  bool HasEnded() const;
  // One request: negative ends the connection; `out` is empty when there is
  // no reply.
  int HandleRequest(const VN::RCPtr<VN::LIBuffer> &in, VN::RCPtr<VN::LIBuffer> &out);
  // What became of one try to write a notification.
  enum class Delivery {
    // Written, or the client closed its notification pipe (the message is
    // lost to it alone): either way done with this message.
    Taken,
    // The pipe has no room for the whole message; nothing was written.
    NoRoom,
    // The client's thread has ended: the client is gone.
    Ended,
  };
  // One write of one message to the notification pipe; never waits.
  Delivery TryNotify(const VN::RCPtr<VN::LIBuffer> &buffer);
  // Disconnects both pipes: the client thread's read fails and the thread
  // ends; the notification pipe is closed.
  void Drop();
  // Taken from a counter: never 0, never given to two connections of one
  // broker, so a record still queued for an ended connection cannot be
  // taken by a later one as its own.
  int64_t GetToken() const { return m_token; }
  // The token of the connection whose request the calling thread is
  // handling, 0 on any other thread: what a request makes the device side
  // notify is that client's answer.
  static int64_t RequestOrigin();

 private:
  LClientConnection(const VN::RCPtr<LConnectedDevice> &device, HANDLE request, HANDLE notification);

  static DWORD WINAPI ThreadProc(void *parameter);
  DWORD Serve();
  static void ClosePipe(HANDLE &pipe, bool flush);

  const int64_t m_token;
  VN::Thread m_thread;
  VN::RCPtr<LConnectedDevice> m_device;
  // Guards the request handle between the thread's close and Drop.
  VN::Mutex m_requestLock;
  HANDLE m_request;
  HANDLE m_notification;
};
