// Bounds the wait for a broker's reply. A pipe read cannot be given a
// time-out, so a broker that neither answers nor closes its pipe would hold
// the caller, and with it the library's manager mutex and every export, for
// good. While an exchange is open, a watch thread looks at its deadline a few
// times a second; once it has passed, the watch closes the request pipe,
// which fails the pending read. The exchange itself costs two uncontended
// locks and no system call.
#pragma once

#include <windows.h>

#include "ObjectBase/Mutex.h"
#include "SystemServices/Event.h"
#include "SystemServices/RetriggerableThreader.h"
#include "SystemServices/ThreadWorker.h"

class LReplyDeadline : public VN::LThreadWorker {
 public:
  static constexpr DWORD kReplyLimitMs = 5000;

  LReplyDeadline();
  // Starts and ends the watch job.
  bool Start();
  void Stop();

  // Around one write and its reply read on `pipe`.
  void Begin(HANDLE pipe);
  // True when the deadline passed and the watch closed the pipe.
  bool End();

  int Run(const VN::RCPtr<VN::LRefCountedObject> &parameters) override;

 private:
  VN::Mutex m_mutex;
  HANDLE m_pipe = INVALID_HANDLE_VALUE;
  ULONGLONG m_deadline = 0;
  bool m_expired = false;
  VN::Event m_stop{false};
  VN::RetriggerableThreader m_thread;
};
