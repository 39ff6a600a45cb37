/*
 * Queue, under the scheduler lock, either wakes an idle worker or asks the starter thread for a
 * new one; the starter creates threads with the lock released. Each worker loops taking items,
 * counting itself busy while one runs, and a queued item keeps the scheduler busy until a worker
 * takes it.
 */
#include "WorkerPool.h"

namespace Kernel {

WorkerPool::WorkerPool(Scheduler &scheduler, std::function<void()> beforeStart)
    : scheduler_(scheduler), beforeStart_(std::move(beforeStart)), starter_([this] { StartWorkers(); }) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard guard(scheduler_.Lock());
    // Set under the lock so no waiter can check its predicate and miss the change.
    stopping_ = true;
  }
  startWanted_.notify_all();
  ready_.notify_all();
  // The starter is joined first so workers_ stops growing before the loop walks it.
  starter_.join();
  for (auto &worker : workers_) worker.join();
}

void WorkerPool::Queue(std::function<void()> work) {
  queue_.push_back(std::move(work));
  scheduler_.AddQueued(1);
  // Example: 1 idle worker, none starting, 2 items now queued: 2 > 1, so one more thread is asked
  // for; with 1 item, the idle worker is woken instead.
  if (queue_.size() > idle_ + starting_) {
    ++starting_;
    ++toStart_;
    ++threads_;
    startWanted_.notify_one();
  } else {
    ready_.notify_one();
  }
}

void WorkerPool::StartWorkers() {
  Scheduler::Guard guard(scheduler_.Lock());
  for (;;) {
    startWanted_.wait(guard, [&] { return stopping_ || toStart_ > 0; });
    if (stopping_) return;
    --toStart_;
    // Thread creation and beforeStart_ run unlocked; workers_ is touched only here and, after the
    // join, by the destructor.
    guard.unlock();
    if (beforeStart_) beforeStart_();
    workers_.emplace_back([this] { Run(); });
    guard.lock();
  }
}

void WorkerPool::Run() {
  _KTHREAD &self = CurrentThread();
  Scheduler::Guard guard(scheduler_.Lock());
  --starting_;
  for (;;) {
    ++idle_;
    ready_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    // Counting busy before lowering the queued count means Changed, run inside AddQueued, never
    // sees an idle kernel while this item is in hand.
    scheduler_.Count(self);
    scheduler_.AddQueued(-1);
    guard.unlock();
    work();
    guard.lock();
    // May publish idleness and wake WaitIdle callers or the clock runner.
    scheduler_.Uncount(self);
  }
}

}  // namespace Kernel
