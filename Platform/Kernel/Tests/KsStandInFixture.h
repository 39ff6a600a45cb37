// The fixture of the kernel-streaming stand-in's contract tests: a test
// minidriver loaded, devices plugged on its bus, fake processes, in the
// kernel modes the driver runs in (one stepped DPC thread and several CPUs;
// the realtime builds define KS_REALTIME_MODES for the real-time clock).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kernel/DeviceInterfaces.h>
#include <kernel/FakeProcess.h>
#include <kernel/PnpRequest.h>

#include "KernelFixture.h"
#include "KsTestDriver.h"

namespace {

using Kernel::ClockMode;
using Kernel::DpcMode;

// OneCpu runs DPCs one at a time on a stepped thread with a clock that advances by itself.
struct OneCpu {
  static constexpr ClockMode clock = ClockMode::AutoAdvance;
  static constexpr DpcMode dpc = DpcMode::Deterministic;
};
// SeveralCpus uses the same clock but runs DPCs on several CPUs.
struct SeveralCpus {
  static constexpr ClockMode clock = ClockMode::AutoAdvance;
  static constexpr DpcMode dpc = DpcMode::MultiCpu;
};
struct RealTime {
  static constexpr ClockMode clock = ClockMode::RealTime;
  static constexpr DpcMode dpc = DpcMode::MultiCpu;
};
#ifdef KS_REALTIME_MODES
using Modes = ::testing::Types<RealTime>;
#else
using Modes = ::testing::Types<OneCpu, SeveralCpus>;
#endif

// Paths returns the enabled interfaces of the category, in the order EnabledDeviceInterfaces lists
// them.
std::vector<std::u16string> Paths(const GUID &category = KsTest::kCategory) {
  std::vector<std::u16string> paths;
  for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces())
    if (found.category == category) paths.push_back(found.path);
  return paths;
}

NTSTATUS Pnp(PDEVICE_OBJECT pdo, UCHAR minor) {
  // The request goes to the top of the stack above the PDO, so the driver's device receives it.
  return Kernel::SendPnpRequest(IoGetAttachedDevice(pdo), IRP_MJ_PNP, minor);
}

[[maybe_unused]] NTSTATUS Power(PDEVICE_OBJECT pdo, UCHAR minor, DEVICE_POWER_STATE state) {
  return Kernel::SendPnpRequest(IoGetAttachedDevice(pdo), IRP_MJ_POWER, minor, [&](IO_STACK_LOCATION &stack) {
    stack.Parameters.Power.Type = DevicePowerState;
    stack.Parameters.Power.State.DeviceState = state;
  });
}

// A minidriver loaded for the test, and one device on its bus.
template <typename Mode>
class KsStandInTest : public KernelFixture<Mode::clock, Mode::dpc> {
 protected:
  void SetUp() override {
    KsTest::TheLog().Reset();
    // The driver and its extension are linked both ways before DriverEntry runs; Plug later calls
    // the AddDevice it stores there.
    driver.DriverExtension = &extension;
    extension.DriverObject = &driver;
    ASSERT_EQ(KsTest::DriverEntry(&driver, nullptr), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Processes exit first so their handles close, then devices unplug newest first, and only then
    // does the driver unload.
    for (Kernel::FakeProcess *process : processes) process->Exit();
    while (!devices.empty()) Unplug(*devices.back());
    if (driver.DriverUnload != nullptr) driver.DriverUnload(&driver);
    KernelFixture<Mode::clock, Mode::dpc>::TearDown();
  }

  // A device the PnP manager added; started unless told otherwise.
  KsTest::Bus &Plug(const std::u16string &instanceId = {}, bool start = true) {
    // Each Bus lives behind a unique_ptr, so the returned reference stays valid as the vector
    // grows, until Unplug destroys that bus.
    devices.push_back(std::make_unique<KsTest::Bus>());
    KsTest::Bus &bus = *devices.back();
    if (!instanceId.empty()) Kernel::SetDeviceInstanceId(bus.Pdo(), instanceId);
    EXPECT_EQ(driver.DriverExtension->AddDevice(&driver, bus.Pdo()), STATUS_SUCCESS);
    if (start) {
      EXPECT_EQ(Pnp(bus.Pdo(), IRP_MN_START_DEVICE), STATUS_SUCCESS);
    }
    return bus;
  }
  void Unplug(KsTest::Bus &bus) {
    // Surprise removal and remove are sent only while a device is still attached, so a bus the
    // test has already removed is just dropped.
    if (bus.Pdo()->AttachedDevice != nullptr) {
      Pnp(bus.Pdo(), IRP_MN_SURPRISE_REMOVAL);
      Pnp(bus.Pdo(), IRP_MN_REMOVE_DEVICE);
    }
    std::erase_if(devices, [&](const auto &entry) { return entry.get() == &bus; });
  }
  PKSDEVICE Device(KsTest::Bus &bus) { return KsGetDeviceForDeviceObject(bus.Pdo()->AttachedDevice); }

  Kernel::FakeProcess &NewProcess(bool is32Bit = false) {
    // The host owns each process; the fixture keeps only pointers so that TearDown can make them
    // exit.
    processes.push_back(&this->host.CreateProcess(is32Bit, is32Bit));
    return *processes.back();
  }

  DRIVER_OBJECT driver{};
  DRIVER_EXTENSION extension{};
  std::vector<std::unique_ptr<KsTest::Bus>> devices;
  std::vector<Kernel::FakeProcess *> processes;
};

}  // namespace
