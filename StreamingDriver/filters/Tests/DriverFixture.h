// The driver as ks.sys runs it, in-process (DriverRig.h), on the test's
// kernel host in the clock and DPC modes the test program runs in
// (KernelTestMode.h).
#pragma once

#include <KernelFixture.h>
#include <KernelTestMode.h>

#include <kernel/FakeProcess.h>
#include <kernel/Pool.h>


#include <vector>

#include "DriverRig.h"

class DriverFixture : public KernelHostFixture, public DriverRig {
 protected:
  DriverFixture() : KernelHostFixture(TestKernelMode().Options()) {}

  void SetUp() override { ASSERT_TRUE(loaded); }
  // Processes die first, closing what they hold open, so that the device's
  // removal can complete.
  void TearDown() override {
    for (Kernel::FakeProcess *process : processes) process->Exit();
    Unplug();
    if (driver.DriverUnload) driver.DriverUnload(&driver);
    driver.DriverUnload = nullptr;
    KernelHostFixture::TearDown();
  }

  Kernel::FakeProcess &NewProcess(bool is32Bit = false) {
    processes.push_back(&host.CreateProcess(is32Bit, is32Bit));
    return *processes.back();
  }

  std::vector<Kernel::FakeProcess *> processes;
};
