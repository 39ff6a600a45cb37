// A fixed set of auto-reset events created together, and a wait for any one
// of them. The set never changes, so any number of threads may signal and
// wait.
#pragma once

#include <windows.h>

#include "SystemServices/Event.h"

namespace VN {

class EventPool {
 public:
  explicit EventPool(unsigned count);
  virtual ~EventPool();
  EventPool(const EventPool &) = delete;
  EventPool &operator=(const EventPool &) = delete;

  size_t GetCount() const;
  // The pool's own pointer; the index is not checked.
  RCPtr<LEvent> &GetEvent(unsigned index);
  bool Signal(unsigned index);
  // The lowest signalled index (consuming that event only), or WAIT_FAILED
  // (as an int, -1) when the wait failed or timed out.
  int WaitAny(unsigned milliseconds);

 private:
  struct Record;
  Record *m_record;
};

}  // namespace VN
