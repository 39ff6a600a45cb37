// A thread that sleeps on one event and runs one worker with one fixed
// parameter each time the event is signalled. Signals that arrive while the
// worker runs collapse into one further run (the event is auto-reset).
//
// The thread's state lives in a record that the thread co-owns, so a threader
// released on its own thread (from inside the worker) or after its stop
// timed out is never freed under the running thread.
#pragma once

#include <windows.h>

#include "ObjectBase/RefCountedObject.h"
#include "SystemServices/Event.h"
#include "SystemServices/ThreadWorker.h"

namespace VN {

class LEventGatedThreader : public virtual LRefCountedObject {
 public:
  static RCPtr<LEventGatedThreader> Create(const RCPtr<LEvent> &event, const RCPtr<LThreadWorker> &worker,
                                           const RCPtr<LRefCountedObject> &parameter);
  LEventGatedThreader(const RCPtr<LEvent> &event, const RCPtr<LThreadWorker> &worker,
                      const RCPtr<LRefCountedObject> &parameter, int priority);
  ~LEventGatedThreader() override;

  // Sets the stop flag, signals the event and waits for the thread for the
  // stop time-out; no run starts afterwards. True when the thread ended in
  // time; from the threader's own thread it cannot wait: false.
  bool Stop();

 private:
  class Core;
  Core *m_core;
};

}  // namespace VN
