// A kernel host per test, in the clock mode the test names, or in the modes
// the test program was started in (KernelTestMode.h).
#pragma once

#include <gtest/gtest.h>

#include <kernel/Host.h>
#include <machine/WaitUntil.h>

class KernelHostFixture : public ::testing::Test {
 protected:
  explicit KernelHostFixture(const Kernel::HostOptions &options)
      : host(options), realTime_(options.clock == Kernel::ClockMode::RealTime) {}

  // The kernel must end idle, with no pool left allocated and no verifier
  // fault.
  void TearDown() override {
    EXPECT_TRUE(host.WaitIdle());
    host.CheckUnload();
    if (Kernel::Verifier::Enabled())
      for (auto &report : host.GetVerifier().Reports())
        if (report.rule != Kernel::VerifierRule::InjectedFailure)
          ADD_FAILURE() << "verifier: " << Kernel::VerifierRuleName(report.rule) << ": " << report.text;
  }

  // Kernel time goes by: stepped, or waited for on the real-time clock.
  void RunFor(LONGLONG units) {
    if (!realTime_) return host.StepBy(units);
    const LONGLONG until = host.Now() + units;
    EXPECT_TRUE(machine::WaitUntil([&] { return host.Now() >= until; }));
  }

  static LARGE_INTEGER Relative(LONGLONG units) {
    LARGE_INTEGER due;
    due.QuadPart = -units;
    return due;
  }

  static constexpr LONGLONG Ms = Kernel::TimeUnitsPerMillisecond;

  Kernel::InProcessHost host;

 private:
  const bool realTime_;
};

template <Kernel::ClockMode Mode = Kernel::ClockMode::Stepped, Kernel::DpcMode Dpc = Kernel::DpcMode::Deterministic>
class KernelFixture : public KernelHostFixture {
 protected:
  KernelFixture() : KernelHostFixture(Options()) {}

  static Kernel::HostOptions Options() {
    Kernel::HostOptions options;
    options.clock = Mode;
    options.dpc = Dpc;
    return options;
  }
};
