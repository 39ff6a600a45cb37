// The work queue's costs: Post on the posting thread and post-to-run (the
// job signals back over a raw futex, so one iteration is the hand-off plus
// one futex wake), next to a std::mutex + std::condition_variable queue and
// a raw futex ping-pong; and an interlocked-list push-pop pair next to a
// mutex-guarded stack.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <machine/BenchMachine.h>
#include <machine/BenchRoundTrips.h>

#include "AsioWorkQueue.h"

namespace {

// Builds one BenchMachine the first time it is called and keeps it for the rest of the process, so
// every work-queue benchmark that calls this shares the same instance.
void SharedMachine() { static machine::BenchMachine instance; }

// A job with no work, so the Post benchmark measures only the posting side.
LONG Nothing(void *, LONG, LONG, LONG) { return 0; }

// Wakes the benchmark thread blocked in FutexTake on the std::atomic<uint32_t> passed as the job's
// context.
LONG Answer(void *word, LONG, LONG, LONG) {
  machine::FutexPost(*static_cast<std::atomic<uint32_t> *>(word));
  return 0;
}

// A plain job queue: std::mutex, std::condition_variable, one worker.
class StdQueue {
 public:
  // worker_ is declared last, so the thread starts only after the lock, condition, deque and flag
  // it reads are built.
  StdQueue() : worker_([this] { Run(); }) {}
  // quit_ is set under the lock so the worker cannot check the predicate, miss the change and then
  // sleep; jobs still queued are dropped because Run returns before taking one.
  ~StdQueue() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      quit_ = true;
    }
    changed_.notify_one();
    worker_.join();
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      // The predicate covers spurious wakeups and a notify sent before the worker began waiting.
      changed_.wait(guard, [&] { return quit_ || !jobs_.empty(); });
      if (quit_) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is dropped while the job runs so that Post is not blocked behind a running job.
      guard.unlock();
      job();
      guard.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
  std::thread worker_;
};

void WorkQueuePost(benchmark::State &state) {
  SharedMachine();
  AsioWorkQueue queue;
  queue.SetCapacity(16);
  queue.Start();
  for (auto _ : state) benchmark::DoNotOptimize(queue.Post(Nothing, nullptr, 0, 0, 0));
  queue.Stop();
}

void StdQueuePost(benchmark::State &state) {
  StdQueue queue;
  for (auto _ : state) queue.Post([] {});
}

void WorkQueuePostToRun(benchmark::State &state) {
  SharedMachine();
  AsioWorkQueue queue;
  queue.SetCapacity(16);
  queue.Start();
  std::atomic<uint32_t> answered{0};
  for (auto _ : state) {
    // One iteration is the post, the hand-off to a worker and Answer's futex wake back; FutexTake
    // blocks until that wake arrives.
    queue.Post(Answer, &answered, 0, 0, 0);
    machine::FutexTake(answered);
  }
  queue.Stop();
}

void StdQueuePostToRun(benchmark::State &state) {
  StdQueue queue;
  std::atomic<uint32_t> answered{0};
  for (auto _ : state) {
    queue.Post([&] { machine::FutexPost(answered); });
    machine::FutexTake(answered);
  }
}

void RawFutexRoundTrip(benchmark::State &state) {
  machine::FutexPingPong pair;
  std::thread echo([&] { machine::EchoPings(pair); });
  machine::RunPings(state, pair);
  echo.join();
}

// SLIST entries must be aligned to MEMORY_ALLOCATION_ALIGNMENT, hence the alignas on the wrapper.
struct alignas(MEMORY_ALLOCATION_ALIGNMENT) Item {
  SLIST_ENTRY link;
};

// One item is pushed and popped on one thread, so the list never holds more than one entry and
// this is the uncontended interlocked cost.
void SListPushPop(benchmark::State &state) {
  SLIST_HEADER head;
  InitializeSListHead(&head);
  Item item;
  for (auto _ : state) {
    InterlockedPushEntrySList(&head, &item.link);
    benchmark::DoNotOptimize(InterlockedPopEntrySList(&head));
  }
}

void MutexStackPushPop(benchmark::State &state) {
  std::mutex lock;
  std::vector<Item *> stack;
  // Reserving space keeps push_back from allocating inside the timed loop.
  stack.reserve(16);
  Item item;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> guard(lock);
      stack.push_back(&item);
    }
    std::lock_guard<std::mutex> guard(lock);
    benchmark::DoNotOptimize(stack.back());
    stack.pop_back();
  }
}

BENCHMARK(WorkQueuePost);
BENCHMARK(StdQueuePost);
// Real time is used because the benchmark thread sleeps in FutexTake, so CPU time would leave out
// the wait.
BENCHMARK(WorkQueuePostToRun)->UseRealTime();
BENCHMARK(StdQueuePostToRun)->UseRealTime();
BENCHMARK(RawFutexRoundTrip)->UseRealTime();
BENCHMARK(SListPushPop);
BENCHMARK(MutexStackPushPop);

}  // namespace
