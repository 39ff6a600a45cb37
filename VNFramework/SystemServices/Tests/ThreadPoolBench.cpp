// Thread-pool job round trip: a job handed to an idle worker and its
// completion seen by the caller, next to the same hand-off to a waiting
// std::thread over a condition variable and to a std::thread started per
// job; and a burst of jobs through a one-worker pool's queue.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <win32/machine.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <machine/Machine.h>

#include "SystemServices/ThreadPool.h"
#include "machine/TempFolder.h"

namespace {

using namespace VN;

// One machine for the whole run; events and threads are its objects.
void JoinMachine() {
  static std::string root;
  static std::unique_ptr<machine::Machine> instance = [] {
    const std::string folder = machine::MakeTempFolder("tvb-");
    root = folder;
    std::string error;
    auto booted = machine::Machine::Boot(root, machine::Machine::Lifetime::OwnedByCaller, &error);
    if (!booted || !TavraAttachMachine(root.c_str())) std::abort();
    std::atexit([] {
      TavraDetachMachine();
      instance.reset();
      std::filesystem::remove_all(root);
    });
    return booted;
  }();
}

class SignalJob : public LThreadWorker {
 public:
  explicit SignalJob(RCPtr<LEvent> done) : m_done(std::move(done)) {}
  int Run(const RCPtr<LRefCountedObject> &) override {
    m_done->Set();
    return 0;
  }

 private:
  RCPtr<LEvent> m_done;
};

class CountJob : public LThreadWorker {
 public:
  CountJob(RCPtr<LEvent> done, int every) : m_done(std::move(done)), m_every(every) {}
  int Run(const RCPtr<LRefCountedObject> &) override {
    if (++m_count % m_every == 0) m_done->Set();
    return 0;
  }

 private:
  RCPtr<LEvent> m_done;
  int m_every;
  int m_count = 0;
};

void ThreadPoolRoundTrip(benchmark::State &state) {
  JoinMachine();
  RCPtr<LThreadPool> pool(new LThreadPool(static_cast<int>(state.range(0)), THREAD_PRIORITY_NORMAL));
  RCPtr<LEvent> done = LEvent::Create(true);
  RCPtr<LThreadWorker> job(new SignalJob(done));
  for (auto _ : state) {
    pool->AddJob(job, nullptr);
    done->Wait(INFINITE);
  }
}

// Jobs that find the only worker busy go through the queue and the queue
// threader; one iteration is one job of a burst.
void ThreadPoolQueuedBurst(benchmark::State &state) {
  JoinMachine();
  constexpr int kBurst = 64;
  RCPtr<LThreadPool> pool(new LThreadPool(1, THREAD_PRIORITY_NORMAL));
  RCPtr<LEvent> done = LEvent::Create(true);
  RCPtr<LThreadWorker> job(new CountJob(done, kBurst));
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) pool->AddJob(job, nullptr);
    done->Wait(INFINITE);
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

// A waiting std::thread that runs one handed-over function per turn.
void StdThreadHandOff(benchmark::State &state) {
  std::mutex lock;
  std::condition_variable changed;
  std::function<void()> work;
  bool stop = false, finished = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return work || stop; });
      if (stop) return;
      work();
      work = nullptr;
      finished = true;
      changed.notify_all();
    }
  });
  int runs = 0;
  for (auto _ : state) {
    std::unique_lock<std::mutex> guard(lock);
    finished = false;
    work = [&] { ++runs; };
    changed.notify_all();
    changed.wait(guard, [&] { return finished; });
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  changed.notify_all();
  worker.join();
  benchmark::DoNotOptimize(runs);
}

void StdThreadPerJob(benchmark::State &state) {
  int runs = 0;
  for (auto _ : state) std::thread([&] { ++runs; }).join();
  benchmark::DoNotOptimize(runs);
}

}  // namespace

BENCHMARK(ThreadPoolRoundTrip)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(StdThreadHandOff)->UseRealTime();
BENCHMARK(StdThreadPerJob)->UseRealTime();
BENCHMARK(ThreadPoolQueuedBurst)->UseRealTime();
