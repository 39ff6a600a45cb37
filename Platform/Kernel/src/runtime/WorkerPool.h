// System worker threads for PASSIVE_LEVEL work: a pool that starts another
// thread whenever an item is queued and no worker is free.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <thread>

#include "Scheduler.h"

namespace Kernel {

class WorkerPool {
 public:
  explicit WorkerPool(Scheduler &scheduler) : scheduler_(scheduler) {}
  ~WorkerPool();

  // Lock held.
  void Queue(std::function<void()> work);
  size_t Threads() const { return threads_.size(); }

 private:
  void Run();

  Scheduler &scheduler_;
  std::deque<std::function<void()>> queue_;
  std::condition_variable ready_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::list<std::thread> threads_;
};

}  // namespace Kernel
