// A kernel host per test, in the clock mode the test names, or in the modes
// the test program was started in (KernelTestMode.h).
#pragma once

#include <gtest/gtest.h>

#include <kernel/Host.h>

class KernelHostFixture : public ::testing::Test {
 protected:
  explicit KernelHostFixture(const Kernel::HostOptions &options) : host(options) {}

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

  static LARGE_INTEGER Relative(LONGLONG units) {
    LARGE_INTEGER due;
    due.QuadPart = -units;
    return due;
  }

  static constexpr LONGLONG Ms = Kernel::TimeUnitsPerMillisecond;

  Kernel::InProcessHost host;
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
