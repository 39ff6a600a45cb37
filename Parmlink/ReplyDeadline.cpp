/*
 * Bounds each request exchange with one atomic counter. Begin makes the counter odd and returns it
 * as the ticket, and End moves it back to even. Run, woken every 200 ms until the stop event is
 * set, closes the stored pipe once the same odd value has stayed open for the limit. Whichever
 * side swaps the counter on first is the one that ends the exchange.
 */
#include "ReplyDeadline.h"

namespace {
constexpr unsigned kWatchPeriodMs = 200;
// Consecutive looks that find the same exchange open: at least the limit.
constexpr unsigned kExpiringLooks = LReplyDeadline::kReplyLimitMs / kWatchPeriodMs + 1;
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

uint64_t LReplyDeadline::Begin(HANDLE pipe) {
  m_pipe.store(pipe);
  return m_exchange.fetch_add(1) + 1;
}

bool LReplyDeadline::End(uint64_t ticket) {
  // A failed swap means the watch moved the counter on first; taking m_closing then waits out its
  // CloseHandle before End reports true.
  if (m_exchange.compare_exchange_strong(ticket, ticket + 1)) return false;
  VN::CriticalSectionLock closed(m_closing);
  return true;
}

int LReplyDeadline::Run(const VN::RCPtr<VN::LRefCountedObject> &) {
  uint64_t seen = 0;
  unsigned looks = 0;
  while (m_stop.Wait(kWatchPeriodMs) == WAIT_TIMEOUT) {
    uint64_t open = m_exchange.load();
    if ((open & 1) == 0 || open != seen) {
      seen = open;
      looks = 1;
      continue;
    }
    if (++looks < kExpiringLooks) continue;
    VN::CriticalSectionLock closing(m_closing);
    const HANDLE pipe = m_pipe.load();
    if (m_exchange.compare_exchange_strong(open, open + 1)) CloseHandle(pipe);
  }
  return 0;
}
