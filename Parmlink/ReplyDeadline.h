// Bounds the wait for a broker's reply. A pipe read cannot be given a
// time-out, so a broker that neither answers nor closes its pipe would hold
// the caller, and with it every other call on that device, for good. Each exchange moves a counter on when it begins and when it ends (odd
// while open); a watch thread looks at it a few times a second and, when the
// same exchange has stayed open for the whole limit, closes the request pipe,
// which fails the pending read. The exchange itself costs two interlocked
// operations: no lock and no clock read.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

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

  // Around one write and its reply read on `pipe`: Begin gives the ticket
  // that End takes.
  uint64_t Begin(HANDLE pipe);
  // True when the limit passed and the watch closed the pipe (closed by the
  // time End returns).
  bool End(uint64_t ticket);

  int Run(const VN::RCPtr<VN::LRefCountedObject> &parameters) override;

 private:
  // Odd while an exchange is open. The watch ends an exchange it finds open
  // too long by moving it on itself, so exactly one of the two does.
  std::atomic<uint64_t> m_exchange{0};
  std::atomic<HANDLE> m_pipe{INVALID_HANDLE_VALUE};
  // Held by the watch around its close, so that an exchange it ended sees
  // its pipe closed before that pipe's value can be given out again.
  VN::Mutex m_closing;
  VN::Event m_stop{false};
  VN::RetriggerableThreader m_thread;
};
