#include "WorkerPool.h"

#include "RunMeter.h"

namespace Kernel {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard guard(scheduler_.Lock());
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto &thread : threads_) thread.join();
}

void WorkerPool::Queue(std::function<void()> work) {
  queue_.push_back(std::move(work));
  scheduler_.AddQueued(1);
  if (queue_.size() > idle_) {
    // Starting a thread is the runtime's work, not the queuing code's: a DPC
    // routine that queues an item is not charged for it.
    RuntimeWork start;
    threads_.emplace_back([this] { Run(); });
  } else {
    ready_.notify_one();
  }
}

void WorkerPool::Run() {
  _KTHREAD &self = CurrentThread();
  Scheduler::Guard guard(scheduler_.Lock());
  for (;;) {
    ++idle_;
    ready_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    scheduler_.Count(self);
    scheduler_.AddQueued(-1);
    guard.unlock();
    work();
    guard.lock();
    scheduler_.Uncount(self);
  }
}

}  // namespace Kernel
