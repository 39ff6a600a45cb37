#include "SystemServices/EventGatedThreader.h"

#include <atomic>

#include "SystemServices/StopTimeout.h"
#include "SystemServices/Thread.h"

namespace VN {

// Shared by the owner and the thread; the last of the two frees it.
class LEventGatedThreader::Core {
 public:
  Core(const RCPtr<LEvent> &gate, const RCPtr<LThreadWorker> &job, const RCPtr<LRefCountedObject> &argument)
      : thread(&Core::ThreadEntry, this), event(gate), worker(job), parameter(argument) {
    if (thread.GetHandle()) m_owners.store(2);
  }

  void Drop() {
    if (m_owners.fetch_sub(1) == 1) delete this;
  }

  bool OnOwnThread() const { return thread.GetId() == GetCurrentThreadId(); }

  Thread thread;
  RCPtr<LEvent> event;
  RCPtr<LThreadWorker> worker;
  RCPtr<LRefCountedObject> parameter;
  std::atomic<bool> stop{false};

 private:
  static DWORD WINAPI ThreadEntry(void *argument) {
    auto *core = static_cast<Core *>(argument);
    core->Loop();
    core->Drop();
    return 0;
  }

  // A wait that fails (no event) ends the thread rather than spinning.
  void Loop() {
    while (!stop.load()) {
      if (!event || event->Wait(INFINITE) != WAIT_OBJECT_0) break;
      if (stop.load()) break;
      if (worker) worker->Run(parameter);
    }
  }

  std::atomic<LONG> m_owners{1};
};

RCPtr<LEventGatedThreader> LEventGatedThreader::Create(const RCPtr<LEvent> &event, const RCPtr<LThreadWorker> &worker,
                                                       const RCPtr<LRefCountedObject> &parameter) {
  return RCPtr<LEventGatedThreader>(new LEventGatedThreader(event, worker, parameter, THREAD_PRIORITY_NORMAL));
}

LEventGatedThreader::LEventGatedThreader(const RCPtr<LEvent> &event, const RCPtr<LThreadWorker> &worker,
                                         const RCPtr<LRefCountedObject> &parameter, int priority)
    : m_core(new Core(event, worker, parameter)) {
  m_core->thread.SetPriority(priority);
  m_core->thread.SetPriorityBoost(false);
  m_core->thread.Resume();
}

// The references go only once the thread is known to be done with them; a
// thread still running after the time-out (or this very thread) keeps them
// and drops them with the record.
LEventGatedThreader::~LEventGatedThreader() {
  if (Stop() || !m_core->thread.GetHandle()) {
    m_core->worker.Reset();
    m_core->parameter.Reset();
    m_core->event.Reset();
  }
  m_core->Drop();
}

bool LEventGatedThreader::Stop() {
  Core &core = *m_core;
  core.stop.store(true);
  if (core.event) core.event->Set();
  if (!core.thread.GetHandle() || core.OnOwnThread()) return false;
  return core.thread.Wait(kThreadStopTimeoutMs);
}

}  // namespace VN
