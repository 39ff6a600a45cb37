#include "ReplyDeadline.h"

namespace {
constexpr unsigned kWatchPeriodMs = 200;
constexpr DWORD kStopPollMs = 5;
constexpr int kStopPolls = 1000;
}  // namespace

LReplyDeadline::LReplyDeadline() = default;

bool LReplyDeadline::Start() {
  m_stop.Reset();
  return m_thread.Trigger(VN::RCPtr<VN::LThreadWorker>(this), VN::RCPtr<VN::LRefCountedObject>(),
                          THREAD_PRIORITY_NORMAL) >= 0;
}

// The watch job ends; its thread stays, idle, for the next connection.
void LReplyDeadline::Stop() {
  m_stop.Set();
  for (int i = 0; i < kStopPolls && m_thread.IsBusy(); ++i) Sleep(kStopPollMs);
}

void LReplyDeadline::Begin(HANDLE pipe) {
  VN::CriticalSectionLock lock(m_mutex);
  m_pipe = pipe;
  m_deadline = GetTickCount64() + kReplyLimitMs;
  m_expired = false;
}

bool LReplyDeadline::End() {
  VN::CriticalSectionLock lock(m_mutex);
  m_deadline = 0;
  m_pipe = INVALID_HANDLE_VALUE;
  return m_expired;
}

int LReplyDeadline::Run(const VN::RCPtr<VN::LRefCountedObject> &) {
  while (m_stop.Wait(kWatchPeriodMs) == WAIT_TIMEOUT) {
    VN::CriticalSectionLock lock(m_mutex);
    if (m_deadline == 0 || m_expired || GetTickCount64() < m_deadline) continue;
    m_expired = true;
    CloseHandle(m_pipe);
  }
  return 0;
}
