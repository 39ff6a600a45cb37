#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <kernel/Host.h>

#include "FaultyDriver.h"
#include "LowerDevice.h"

namespace {

using Kernel::VerifierRule;

class VerifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Kernel::Verifier::Enabled()) GTEST_SKIP() << "the verifier is built into debug builds only";
  }
  // The rule was reported, and no other fault.
  void ExpectOnly(VerifierRule rule) {
    Kernel::Verifier &verifier = host.GetVerifier();
    EXPECT_GE(verifier.Count(rule), 1u) << Kernel::VerifierRuleName(rule);
    for (auto &report : verifier.Reports())
      EXPECT_TRUE(report.rule == rule || report.rule == VerifierRule::InjectedFailure)
          << Kernel::VerifierRuleName(report.rule) << ": " << report.text;
  }

  // Queues the spinning DPC until the verifier reports it: a run the host
  // switched out all the same proves nothing and is passed over.
  bool RunLongDpcUntilReported() {
    for (int run = 0; run < 200 && host.GetVerifier().Count(VerifierRule::LongDpc) == 0; ++run) {
      FaultyDriver::LongDpc();
      if (!host.WaitIdle()) return false;
    }
    return host.GetVerifier().Count(VerifierRule::LongDpc) > 0;
  }

  Kernel::InProcessHost host;
};

TEST_F(VerifierTest, CatchesEachFaultOfTheFaultyDriver) {
  struct Case {
    const char *name;
    std::function<void()> fault;
    VerifierRule rule;
  } cases[] = {
      {"wait under a spin lock", FaultyDriver::WaitUnderSpinLock, VerifierRule::WaitAtDispatch},
      {"paged work in a DPC", FaultyDriver::PagedWorkInDpc, VerifierRule::PagedCallAtDispatch},
      {"inconsistent lock order", FaultyDriver::InconsistentLockOrder, VerifierRule::LockOrderCycle},
      {"long DPC", [this] { RunLongDpcUntilReported(); }, VerifierRule::LongDpc},
      {"AVX without a saved state", FaultyDriver::AvxWithoutSave, VerifierRule::ExtendedStateUnsaved},
      {"extended state restored out of order", FaultyDriver::RestoreOutOfOrder, VerifierRule::ExtendedStateUnsaved},
      {"DPC returning with its state saved", FaultyDriver::DpcKeepsExtendedState,
       VerifierRule::ExtendedStateUnsaved},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host.GetVerifier().Clear();
    c.fault();
    ASSERT_TRUE(host.WaitIdle());
    ExpectOnly(c.rule);
  }
  host.GetVerifier().Clear();
}

// A routine is charged its own time only: one that computes past the limit
// is reported by its name (an internal symbol of the program), one that
// computes less while the host switches its thread out is not, however long
// its runs took.
TEST_F(VerifierTest, ALongDpcIsReportedByNameAndAPreemptedOneIsNot) {
  ASSERT_TRUE(RunLongDpcUntilReported());
  const std::string text = host.GetVerifier().Reports().front().text;
  EXPECT_NE(text.find("FaultyDriver::SpinningDpc"), std::string::npos) << text;
  host.GetVerifier().Clear();

  // A thread that never sleeps, on the first CPU the test may use.
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  FaultyDriver::Preemption preemption{0, 0};
  while (!CPU_ISSET(preemption.cpu, &usable)) ++preemption.cpu;
  std::atomic<bool> pinned{false}, stop{false};
  std::thread hog([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(preemption.cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    pinned = true;
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  while (!pinned) std::this_thread::yield();
  for (int run = 0; run < 4; ++run) {
    FaultyDriver::PreemptedDpc(&preemption);
    const bool idle = host.WaitIdle();
    EXPECT_TRUE(idle);
    if (!idle) break;
  }
  stop = true;
  hog.join();
  EXPECT_GE(preemption.switches, 4);
  EXPECT_EQ(host.GetVerifier().Count(VerifierRule::LongDpc), 0u);
}

TEST_F(VerifierTest, PagedWorkInDpcIsReportedTwice) {
  FaultyDriver::PagedWorkInDpc();
  EXPECT_EQ(host.GetVerifier().Count(VerifierRule::PagedCallAtDispatch), 2u);
  host.GetVerifier().Clear();
}

TEST_F(VerifierTest, PoolLeakAtUnload) {
  PVOID context = nullptr, buffer = nullptr;
  ASSERT_EQ(FaultyDriver::Initialize(&context, &buffer), STATUS_SUCCESS);
  FaultyDriver::Unload(context, buffer);
  host.CheckUnload();
  ExpectOnly(VerifierRule::PoolLeak);
  EXPECT_NE(host.GetVerifier().Reports()[0].text.find("'Cctx'"), std::string::npos);
  ExFreePoolWithTag(context, FaultyDriver::ContextTag);
  host.GetVerifier().Clear();
}

// With the second allocation failing, the driver's error path leaks the first.
TEST_F(VerifierTest, InjectedFailureExposesTheLeakyErrorPath) {
  host.GetPool().InjectFailures(FaultyDriver::BufferTag, 0, 1);
  PVOID context = nullptr, buffer = nullptr;
  EXPECT_EQ(FaultyDriver::Initialize(&context, &buffer), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(host.GetVerifier().Count(VerifierRule::InjectedFailure), 1u);
  FaultyDriver::Unload(context, buffer);
  host.CheckUnload();
  EXPECT_EQ(host.GetVerifier().Count(VerifierRule::PoolLeak), 1u);
  ExFreePoolWithTag(context, FaultyDriver::ContextTag);
  host.GetVerifier().Clear();
}

TEST_F(VerifierTest, IrpOutstandingAtRemove) {
  LowerDevice lower;
  lower.pend = true;
  DRIVER_OBJECT driver{};
  FaultyDriver::RemoveWithRequestOutstanding(&driver, lower.Device());
  ExpectOnly(VerifierRule::IrpOutstandingAtRemove);
  lower.CompletePending(STATUS_SUCCESS);
  host.GetVerifier().Clear();
}

}  // namespace
