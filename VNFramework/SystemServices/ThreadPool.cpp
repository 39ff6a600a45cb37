#include "SystemServices/ThreadPool.h"

#include <algorithm>
#include <atomic>

namespace VN {

ReuseAllocator<LThreadPool::LWorkerParams, 1> &LThreadPool::LWorkerParams::Allocator() {
  // Never destroyed: a job released late in the program's exit still finds
  // the allocator its block came from.
  static auto *allocator = new ReuseAllocator<LWorkerParams, 1>(true);
  return *allocator;
}

void *LThreadPool::LWorkerParams::operator new(size_t size) { return Allocator().Allocate(size); }

void LThreadPool::LWorkerParams::operator delete(void *p) { Allocator().Free(p); }

RCPtr<LThreadPool::LWorkerParams> LThreadPool::LWorkerParams::Create(const RCPtr<LThreadWorker> &worker,
                                                                     const RCPtr<LRefCountedObject> &parameters,
                                                                     int priority) {
  return RCPtr<LWorkerParams>(new LWorkerParams(worker, parameters, priority));
}

int LThreadPool::LWorkerParams::Start(RetriggerableThreader &threader, const RCPtr<LEvent> &completion) {
  return Hand(threader, m_worker, m_parameters, completion, m_priority);
}

namespace {
// The queue run waits on one completion event per worker in one wait.
LONG WorkerCount(int threadCount) { return std::clamp<LONG>(threadCount, 0, MAXIMUM_WAIT_OBJECTS); }
}  // namespace

LThreadPool::LThreadPool(int threadCount, int priority)
    : m_threadCount(WorkerCount(threadCount)),
      m_workerCount(m_threadCount),
      m_workers(new RetriggerableThreader[static_cast<size_t>(m_workerCount)]),
      m_eventPool(new EventPool(static_cast<unsigned>(m_workerCount))),
      m_queueThreader(u"LThreadPool::mQueueThreader"),
      m_queueDone(LEvent::Create(true)),
      m_priority(priority) {
  m_queueDone->Set();
}

LThreadPool::~LThreadPool() {
  Shutdown();
  delete[] m_workers;
  delete m_eventPool;
}

LONG LThreadPool::GetThreadCount() const { return std::atomic_ref<const LONG>(m_threadCount).load(); }

int LThreadPool::Hand(RetriggerableThreader &threader, const RCPtr<LThreadWorker> &worker,
                      const RCPtr<LRefCountedObject> &parameters, const RCPtr<LEvent> &completion, int priority) {
  threader.SetName(worker ? worker->ToString() : StringW());
  return threader.TriggerWithEvent(worker, parameters, completion, priority);
}

int LThreadPool::TryStartJob(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters,
                             int priority) {
  if (GetThreadCount() <= 0) return -1;
  for (LONG i = 0; i < m_workerCount; ++i) {
    CriticalSectionLock lock(m_mutex);
    if (GetThreadCount() <= 0) return -1;
    // A single worker takes nothing past a queued job, even in the moment
    // between its completion and the queue run.
    if (m_queue.GetCount() != 0 && m_workerCount == 1) return -1;
    if (m_workers[i].IsBusy()) continue;
    if (Hand(m_workers[i], worker, parameters, m_eventPool->GetEvent(static_cast<unsigned>(i)), priority) >= 0)
      return static_cast<int>(i);
  }
  return -1;
}

void LThreadPool::AddJob(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters) {
  if (TryStartJob(worker, parameters, THREAD_PRIORITY_NORMAL) >= 0) return;
  if (GetThreadCount() <= 0) return;
  RCPtr<LWorkerParams> job = LWorkerParams::Create(worker, parameters, THREAD_PRIORITY_NORMAL);
  CriticalSectionLock lock(m_mutex);
  // Checked again under the mutex: a shutdown that emptied the queue in
  // between leaves a queue run that would wait for this mutex while this
  // thread waited for the run to end.
  if (GetThreadCount() <= 0) return;
  const LONG count = m_queue.GetCount();
  LONG index = 0;
  while (index < count && m_queue.GetData()[index]->GetPriority() < job->GetPriority()) ++index;
  m_queue.InsertAt(index, job);
  if (count != 0) return;
  m_queueDone->Wait(INFINITE);
  RCPtr<LThreadWorker> self(this);
  RCPtr<LRefCountedObject> selfParameters(this);
  if (m_queueThreader.TriggerWithEvent(self, selfParameters, m_queueDone, m_priority) < 0) {
    // No queue run will come for these jobs; keep the next enqueue from
    // waiting for one.
    OutputDebugStringW(u"LThreadPool: the queue run could not be started; queued jobs dropped\n");
    DropQueue();
    m_queueDone->Set();
  }
}

void LThreadPool::DropQueue() {
  CriticalSectionLock lock(m_mutex);
  m_queue.RemoveAll();
}

int LThreadPool::Run(const RCPtr<LRefCountedObject> &) {
  LONG remaining;
  do {
    const int finished = m_eventPool->WaitAny(INFINITE);
    if (finished < 0 || finished >= m_workerCount) {
      // Without a worker index the queued jobs cannot be handed on, and
      // retrying a failing wait would spin.
      OutputDebugStringW(u"LThreadPool: waiting for a worker failed; queued jobs dropped\n");
      DropQueue();
      return 0;
    }
    CriticalSectionLock lock(m_mutex);
    // A shutdown has begun: its own drop of the queue may not have run yet,
    // and no queued job may start once it has begun.
    if (GetThreadCount() <= 0) {
      m_queue.RemoveAll();
      return 0;
    }
    remaining = m_queue.GetCount();
    RetriggerableThreader &threader = m_workers[finished];
    if (remaining > 0 && !threader.IsBusy()) {
      RCPtr<LWorkerParams> job;
      m_queue.RemoveLast(job);
      --remaining;
      job->Start(threader, m_eventPool->GetEvent(static_cast<unsigned>(finished)));
    }
  } while (remaining > 0);
  return 0;
}

void LThreadPool::Shutdown() {
  InterlockedExchange(&m_threadCount, 0);
  DropQueue();
  // A queue run waits for a worker to finish; when the stop comes from a
  // job, that worker cannot finish before the stop returns. A completion
  // event wakes the run, which finds the pool shutting down and ends.
  if (m_workerCount > 0) m_eventPool->Signal(0);
  m_queueThreader.Stop();
  for (LONG i = m_workerCount - 1; i >= 0; --i) m_workers[i].Stop();
}

}  // namespace VN
