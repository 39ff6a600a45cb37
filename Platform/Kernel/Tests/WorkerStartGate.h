// Holds the kernel worker pool's thread starts (HostOptions::beforeWorkerStart)
// until the test lets them go: a stand-in for a host that takes milliseconds
// to start a thread, which shows what waits for a start.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

#include <kernel/Host.h>

#include "KernelFixture.h"

class WorkerStartGate {
 public:
  // `options` with their worker starts held here. The gate outlives the host.
  Kernel::HostOptions Hold(Kernel::HostOptions options) {
    options.beforeWorkerStart = [this] { Pass(); };
    return options;
  }
  // Starts that reached the gate so far, held or let go.
  int Reached() const {
    std::lock_guard guard(lock_);
    return reached_;
  }
  // Lets every held start go, and every later one through.
  void Open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  void Pass() {
    std::unique_lock guard(lock_);
    ++reached_;
    opened_.wait(guard, [&] { return open_; });
  }

  mutable std::mutex lock_;
  std::condition_variable opened_;
  int reached_ = 0;
  bool open_ = false;
};

// The gate as a first base, so that it is there before the host and after
// it.
struct HeldWorkerStarts {
  WorkerStartGate gate;
};

// A kernel host in the given modes whose worker starts wait at `gate` until
// the test opens it.
class HeldWorkerStartsFixture : protected HeldWorkerStarts, public KernelHostFixture {
 protected:
  HeldWorkerStartsFixture(Kernel::ClockMode clock, Kernel::DpcMode dpc)
      : KernelHostFixture(Options(gate, clock, dpc)) {}

  // A test that failed with a start still held ends all the same.
  void TearDown() override {
    gate.Open();
    KernelHostFixture::TearDown();
  }

 private:
  static Kernel::HostOptions Options(WorkerStartGate &held, Kernel::ClockMode clock, Kernel::DpcMode dpc) {
    Kernel::HostOptions options;
    options.clock = clock;
    options.dpc = dpc;
    return held.Hold(std::move(options));
  }
};
