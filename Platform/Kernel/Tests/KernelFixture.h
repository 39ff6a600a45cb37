// A kernel host per test, in the clock mode the test names.
#pragma once

#include <gtest/gtest.h>

#include <kernel/Host.h>

template <Kernel::ClockMode Mode = Kernel::ClockMode::Stepped, Kernel::DpcMode Dpc = Kernel::DpcMode::Deterministic>
class KernelFixture : public ::testing::Test {
 protected:
  static Kernel::HostOptions Options() {
    Kernel::HostOptions options;
    options.clock = Mode;
    options.dpc = Dpc;
    return options;
  }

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

  Kernel::InProcessHost host{Options()};
};
