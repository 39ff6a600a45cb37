// The driver as ks.sys runs it, in-process (DriverRig.h), on the test's
// kernel host in the clock and DPC modes the test program is built for.
#pragma once

#include <KernelFixture.h>

#include <kernel/FakeProcess.h>
#include <kernel/Pool.h>

#include <machine/WaitUntil.h>

#include <vector>

#include "DriverRig.h"

#ifndef DRIVER_TEST_CLOCK
#define DRIVER_TEST_CLOCK AutoAdvance
#endif
#ifndef DRIVER_TEST_DPC
#define DRIVER_TEST_DPC Deterministic
#endif

template <Kernel::ClockMode Mode, Kernel::DpcMode Dpc>
class DriverFixtureIn : public KernelFixture<Mode, Dpc>, public DriverRig {
 protected:
  using KernelFixture<Mode, Dpc>::host;

  void SetUp() override { ASSERT_TRUE(loaded); }
  // Processes die first, closing what they hold open, so that the device's
  // removal can complete.
  void TearDown() override {
    for (Kernel::FakeProcess *process : processes) process->Exit();
    Unplug();
    if (driver.DriverUnload) driver.DriverUnload(&driver);
    driver.DriverUnload = nullptr;
    KernelFixture<Mode, Dpc>::TearDown();
  }

  Kernel::FakeProcess &NewProcess(bool is32Bit = false) {
    processes.push_back(&host.CreateProcess(is32Bit, is32Bit));
    return *processes.back();
  }
  // Kernel time goes by: stepped, or waited for on the real-time clock.
  void RunFor(LONGLONG units) {
    if constexpr (Mode == Kernel::ClockMode::RealTime) {
      LONGLONG until = host.Now() + units;
      EXPECT_TRUE(machine::WaitUntil([&] { return host.Now() >= until; }));
    } else {
      host.StepBy(units);
    }
  }

  std::vector<Kernel::FakeProcess *> processes;
};

// The clock and DPC modes are the test program's: the same tests run stepped
// on one DPC thread, on several DPC threads and on the real-time clock.
using DriverFixture = DriverFixtureIn<Kernel::ClockMode::DRIVER_TEST_CLOCK, Kernel::DpcMode::DRIVER_TEST_DPC>;
