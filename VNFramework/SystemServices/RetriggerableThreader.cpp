#include "SystemServices/RetriggerableThreader.h"

#include <atomic>

#include "SystemServices/StopTimeout.h"
#include "SystemServices/Thread.h"

namespace VN {

// Shared by the owner and the thread; the last of the two frees it.
class RetriggerableThreader::Core {
 public:
  Core() : thread(&Core::ThreadEntry, this), trigger(true) {
    // The thread holds its share only when there is a thread to drop it.
    if (thread.GetHandle()) m_owners.store(2);
  }

  void Drop() {
    if (m_owners.fetch_sub(1) == 1) delete this;
  }

  bool OnOwnThread() const { return thread.GetId() == GetCurrentThreadId(); }

  Thread thread;
  Event trigger;
  // Written by the owner while busy is clear, by the thread while it is set.
  RCPtr<LEvent> completion;
  std::atomic<bool> busy{false};
  std::atomic<bool> stop{false};
  RCPtr<LThreadWorker> worker;
  RCPtr<LRefCountedObject> parameters;

 private:
  static DWORD WINAPI ThreadEntry(void *parameter) {
    auto *core = static_cast<Core *>(parameter);
    core->Loop();
    core->Drop();
    return 0;
  }

  // A job triggered but not begun when the stop came is not run; its
  // references are released and its completion is signalled all the same,
  // also when the stop came before the thread first reached its wait. A
  // trigger that cannot be waited on (it could not be created) ends the
  // thread rather than spinning; the threader then refuses every job.
  void Loop() {
    while (!stop.load()) {
      if (trigger.Wait(INFINITE) != WAIT_OBJECT_0) break;
      if (!stop.load() && worker) worker->Run(parameters);
      EndJob();
    }
    EndJob();
  }

  // The job's references go before its completion is signalled, and busy is
  // clear by the time a waiter wakes, so the waiter may trigger at once.
  void EndJob() {
    parameters.Reset();
    worker.Reset();
    if (completion) {
      RCPtr<LEvent> done(std::move(completion));
      busy.store(false);
      done->Set();
    } else {
      busy.store(false);
    }
  }

  std::atomic<LONG> m_owners{1};
};

RetriggerableThreader::RetriggerableThreader(const StringW &name) : m_core(new Core), m_name(name) {
  m_core->thread.SetPriorityBoost(false);
  m_core->thread.Resume();
}

RetriggerableThreader::~RetriggerableThreader() {
  Stop();
  m_core->Drop();
}

int RetriggerableThreader::Trigger(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters,
                                   int priority) {
  return Hand(worker, parameters, nullptr, priority);
}

int RetriggerableThreader::TriggerWithEvent(const RCPtr<LThreadWorker> &worker,
                                            const RCPtr<LRefCountedObject> &parameters, const RCPtr<LEvent> &completion,
                                            int priority) {
  return Hand(worker, parameters, &completion, priority);
}

int RetriggerableThreader::Hand(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters,
                                const RCPtr<LEvent> *completion, int priority) {
  Core &core = *m_core;
  if (core.stop.load() || !core.trigger.GetHandle()) return E_FAIL;
  if (IsBusy()) return E_FAIL;
  core.thread.SetPriority(priority);
  core.worker = worker;
  core.parameters = parameters;
  if (completion) {
    core.completion = *completion;
    if (core.completion) core.completion->Reset();
  } else {
    core.completion.Reset();
  }
  core.busy.store(true);
  return core.trigger.Set() ? 0 : E_FAIL;
}

bool RetriggerableThreader::IsBusy() {
  Core &core = *m_core;
  if (core.busy.load() && core.thread.IsFinished()) core.busy.store(false);
  return core.busy.load();
}

bool RetriggerableThreader::Stop() {
  Core &core = *m_core;
  core.stop.store(true);
  core.trigger.Set();
  if (core.OnOwnThread()) return false;
  return core.thread.Wait(kThreadStopTimeoutMs);
}

}  // namespace VN
