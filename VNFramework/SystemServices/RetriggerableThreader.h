// One named thread that sleeps on an auto-reset trigger and runs one job per
// successful trigger, optionally signalling a completion event afterwards. It
// refuses a new job while one runs. Trigger, TriggerWithEvent and Stop are
// the owner's and must not run concurrently with each other.
//
// The thread's state lives in a record that the thread co-owns: a threader
// destroyed while its thread still runs (a job longer than the stop time-out,
// or destruction from the threader's own thread) leaves the record to the
// thread, which frees it when its loop ends.
#pragma once

#include <windows.h>

#include "ObjectBase/RefCountedObject.h"
#include "SystemServices/Event.h"
#include "SystemServices/ThreadWorker.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class RetriggerableThreader : public IStringable {
 public:
  explicit RetriggerableThreader(const StringW &name = StringW());
  virtual ~RetriggerableThreader();
  RetriggerableThreader(const RetriggerableThreader &) = delete;
  RetriggerableThreader &operator=(const RetriggerableThreader &) = delete;

  // 0 when the job was handed over; E_FAIL when stopped, busy, or the
  // trigger could not be set. The priority is a Win32 thread priority.
  int Trigger(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters, int priority);
  // The same; the completion event is reset now and set when the job ends.
  int TriggerWithEvent(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters,
                       const RCPtr<LEvent> &completion, int priority);
  bool IsBusy();
  // Ends the thread after its running job; true when it ended within the
  // stop time-out. From the threader's own thread it cannot wait: false.
  bool Stop();

  StringT<WCHAR, char> ToString() const override { return m_name; }
  void SetName(const StringW &name) { m_name = name; }

 private:
  class Core;

  int Hand(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters,
           const RCPtr<LEvent> *completion, int priority);

  Core *m_core;
  StringW m_name;
};

}  // namespace VN
