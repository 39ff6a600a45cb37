// System worker threads for PASSIVE_LEVEL work: a pool that gives each item
// queued while no worker is free a thread of its own (items may wait for
// each other, so none waits behind running work).
//
// The pool's starter thread starts the workers, outside the scheduler lock:
// Queue, called with the lock held (from DPCs too), only counts the start and
// wakes the starter, because the host takes milliseconds to start a thread
// beside a build, and the clock, the DPCs and every thread that needs the
// lock would wait that long. An item queued meanwhile keeps the kernel busy
// until a worker takes it.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <thread>

#include "Scheduler.h"

namespace Kernel {

class WorkerPool {
 public:
  // `beforeStart` (may be empty) runs on the starter before each start,
  // without the lock (HostOptions::beforeWorkerStart).
  WorkerPool(Scheduler &scheduler, std::function<void()> beforeStart);
  // Joins the starter and every worker it started; items not yet taken are
  // dropped.
  ~WorkerPool();

  // Lock held for both.
  void Queue(std::function<void()> work);
  // Workers started or being started.
  size_t Threads() const { return threads_; }

 private:
  void StartWorkers();
  void Run();

  Scheduler &scheduler_;
  const std::function<void()> beforeStart_;
  std::deque<std::function<void()>> queue_;
  std::condition_variable ready_;
  std::condition_variable startWanted_;
  size_t idle_ = 0;
  // Workers asked for that have not yet come to take an item: each will
  // take one, so Queue counts them as free.
  size_t starting_ = 0;
  // Of those, the ones the starter has not started yet.
  size_t toStart_ = 0;
  size_t threads_ = 0;
  bool stopping_ = false;
  // The starter's alone until it has ended.
  std::list<std::thread> workers_;
  std::thread starter_;
};

}  // namespace Kernel
