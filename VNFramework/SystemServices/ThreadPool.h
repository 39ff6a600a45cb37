// Runs jobs on a fixed set of worker threads. A job that finds no idle
// worker waits in a queue that the queue threader drains, handing each job
// to the next worker that reports completion; jobs of equal priority leave
// the queue first in, first out. With a single worker a new job never
// overtakes a queued one.
//
// A pool destroyed while a job still runs past the stop time-out leaves that
// worker's thread to finish on its own (the threader's record outlives it);
// a queue run always holds a reference to its pool, so the pool's own state
// is never freed under a running queue run.
//
// A stop (Shutdown) wakes a queue run that waits for a worker, so a stop from
// inside one of the pool's own jobs returns at once: the queued jobs are
// released without running and the queue run has ended; only the other
// workers' running jobs are waited for.
#pragma once

#include <windows.h>

#include "ObjectBase/Mutex.h"
#include "SystemServices/Event.h"
#include "SystemServices/EventPool.h"
#include "SystemServices/RetriggerableThreader.h"
#include "SystemServices/ReuseAllocator.h"
#include "SystemServices/ThreadWorker.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

class LThreadPool : public LThreadWorker {
 public:
  // One queued job. Its storage is recycled through a process-wide
  // allocator, so queueing allocates nothing once the pool has warmed up.
  class LWorkerParams : public LRefCountedObject {
   public:
    static RCPtr<LWorkerParams> Create(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters,
                                       int priority);
    // Names the threader after the job and hands the job to it.
    int Start(RetriggerableThreader &threader, const RCPtr<LEvent> &completion);
    int GetPriority() const { return m_priority; }

    static void *operator new(size_t size);
    static void operator delete(void *p);
    static ReuseAllocator<LWorkerParams, 1> &Allocator();

   private:
    LWorkerParams(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters, int priority)
        : m_worker(worker), m_parameters(parameters), m_priority(priority) {}

    RCPtr<LThreadWorker> m_worker;
    RCPtr<LRefCountedObject> m_parameters;
    int m_priority;
  };

  // threadCount workers (at most 64, the most one wait can watch); priority
  // is the queue threader's Win32 priority.
  LThreadPool(int threadCount, int priority);
  ~LThreadPool() override;

  // The queue run, on the queue threader; returns 0.
  int Run(const RCPtr<LRefCountedObject> &parameters) override;
  // Starts the job on an idle worker or queues it; dropped without a report
  // once the pool is shutting down.
  void AddJob(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters);
  // The index of the worker that took the job, or -1.
  int TryStartJob(const RCPtr<LThreadWorker> &worker, const RCPtr<LRefCountedObject> &parameters, int priority);
  // Refuses new jobs, drops the queued ones and stops every thread, waiting
  // for running jobs up to the stop time-out per thread. The destructor's
  // first step; a second call finds everything stopped.
  void Shutdown();
  LONG GetThreadCount() const;

 private:
  static int Hand(RetriggerableThreader &threader, const RCPtr<LThreadWorker> &worker,
                  const RCPtr<LRefCountedObject> &parameters, const RCPtr<LEvent> &completion, int priority);
  void DropQueue();

  LONG m_threadCount;
  const LONG m_workerCount;
  RetriggerableThreader *m_workers;
  EventPool *m_eventPool;
  RetriggerableThreader m_queueThreader;
  RCPtr<LEvent> m_queueDone;
  RCPtrArray<LWorkerParams, 16, 16> m_queue;
  Mutex m_mutex;
  int m_priority;
};

}  // namespace VN
