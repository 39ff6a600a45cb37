// The driver in the machine: a Tavra plugged into the daemon's USB port gets
// StreamingDriver.so (found beside emhostd) loaded and started, and its
// control filter is used from other processes: this test process and the
// ControlFilterClient program. Open counts are read as the driver's open
// instances in the kernel's pool, which is also back at its baseline when
// the last device has gone.
#include <windows.h>
#include <winioctl.h>

#include <ks.h>
#include <ksmedia.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ControlFilterFixture.h"
#include "KsRequests.h"
#include "PrivatePropertySets.h"

namespace {

class ControlFilterMachineTest : public ControlFilterFixture {
 protected:
  DWORD RunClient(const std::u16string &mode, const std::u16string &path) {
    PROCESS_INFORMATION client = StartClient(mode + u" " + path);
    return Finish(client);
  }

  // The PnP manager's IRP names for one port, from the flight recorder.
  std::vector<std::string> Sent(uint32_t port) {
    std::vector<std::string> names;
    std::istringstream dump(machine().FlightRecorder());
    const std::string prefix = "pnp port " + std::to_string(port) + " ";
    for (std::string line; std::getline(dump, line);) {
      size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      std::string rest = line.substr(at + prefix.size());
      names.push_back(rest.substr(0, rest.find(' ')));
    }
    return names;
  }

  void SleepAndResume() {
    ASSERT_TRUE(machine().Sleep().Succeeded());
    ASSERT_TRUE(machine().Resume().Succeeded());
  }
};

std::u16string Lower(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// The plug loads the driver from beside the daemon; programs open its
// control filter in any letter case and read the package's component id;
// every open is one instance until its close or its process's death, which
// also drops the events the process enabled.
TEST_F(ControlFilterMachineTest, ProgramsOpenTheControlFilterAndReadItsComponentId) {
  std::u16string path = PlugAndFind(1);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(machine().FlightRecorder().find("StreamingDriver.so DriverEntry 0x00000000"), std::string::npos);
  EXPECT_EQ(RunClient(u"component", Lower(path)), 0u);
  EXPECT_EQ(RunClient(u"component", path), 0u);

  // The clients' closes finish on the daemon's kernel threads.
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 0; }));
  const long base = OpenInstances();
  auto counts = machine().DeviceCounts();
  ASSERT_TRUE(counts);
  HANDLE first = Open(path);
  HANDLE second = Open(Lower(path));
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(OpenInstancesAre(base + 2));

  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"Local\\ControlFilterHolds");
  PROCESS_INFORMATION holder = StartClient(u"hold " + path + u" Local\\ControlFilterHolds");
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(OpenInstancesAre(base + 3));
  EXPECT_EQ(machine().DeviceCounts()->eventReferences, counts->eventReferences + 2);

  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(OpenInstancesAre(base + 2));
  ASSERT_TRUE(TerminateProcess(holder.hProcess, 1));
  EXPECT_EQ(Finish(holder), 1u);
  EXPECT_TRUE(OpenInstancesAre(base + 1));
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->eventReferences == counts->eventReferences; }));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(OpenInstancesAre(base));
  CloseHandle(ready);

  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Process A's events: a sleep and resume restarts the model (the device
// restarted) and selects the internal clock (the settings changed); once
// disabled by its KSEVENTDATA's address an event is no longer set, while
// another registration on the same file still is. A short KSEVENTDATA is
// refused.
TEST_F(ControlFilterMachineTest, SleepAndResumeSetAnotherProcesssEvents) {
  std::u16string path = PlugAndFind(2);
  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  auto counts = machine().DeviceCounts();
  ASSERT_TRUE(counts);

  HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE restarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE witness = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  KSEVENTDATA changedData, restartedData, witnessData, shortData;
  EXPECT_FALSE(Enable(filter, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, changed, shortData,
                      sizeof shortData - 1));
  ASSERT_TRUE(Enable(filter, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, changed, changedData));
  ASSERT_TRUE(
      Enable(filter, KSEVENTSETID_UsbRequest, KSEVENT_USBREQUEST_DEVICE_RESTARTED, restarted, restartedData));
  ASSERT_TRUE(Enable(filter, KSEVENTSETID_UsbRequest, KSEVENT_USBREQUEST_DEVICE_RESTARTED, witness, witnessData));
  EXPECT_EQ(machine().DeviceCounts()->eventReferences, counts->eventReferences + 3);

  SleepAndResume();
  EXPECT_EQ(WaitForSingleObject(restarted, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(changed, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(witness, machine::kWaitBoundMs), WAIT_OBJECT_0);

  ASSERT_TRUE(Disable(filter, changedData));
  ASSERT_TRUE(Disable(filter, restartedData));
  // The entries are gone (their events dereferenced) before the resets, so
  // nothing sets these two any more.
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->eventReferences == counts->eventReferences + 1; }));
  ResetEvent(changed);
  ResetEvent(restarted);
  SleepAndResume();
  EXPECT_EQ(WaitForSingleObject(witness, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(restarted, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_TRUE(CloseHandle(filter));
  EXPECT_TRUE(machine::WaitUntil([&] {
    auto now = machine().DeviceCounts();
    return now && now->eventReferences == counts->eventReferences && now->files == 0;
  }));
  for (HANDLE event : {changed, restarted, witness}) CloseHandle(event);
  ASSERT_TRUE(machine().UnplugTavra(2).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// A program reads and sets the device's settings as the broker does (see
// ControlFilterClient settings); the rate it sets raises the settings event
// this process enabled, and its notification event is released with its
// handle.
TEST_F(ControlFilterMachineTest, AProgramReadsAndSetsTheDevicesSettings) {
  std::u16string path = PlugAndFind(7);
  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  auto counts = machine().DeviceCounts();
  ASSERT_TRUE(counts);
  HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  KSEVENTDATA changedData;
  ASSERT_TRUE(Enable(filter, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, changed, changedData));

  EXPECT_EQ(RunClient(u"settings", path), 0u);
  EXPECT_EQ(WaitForSingleObject(changed, machine::kWaitBoundMs), WAIT_OBJECT_0);
  ULONG rate = 0;
  KSPROPERTY request = KsGetRequest(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE);
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &rate, sizeof rate, &returned,
                              nullptr));
  EXPECT_EQ(rate, 96000u);

  EXPECT_TRUE(CloseHandle(filter));
  EXPECT_TRUE(machine::WaitUntil([&] {
    auto now = machine().DeviceCounts();
    return now && now->eventReferences == counts->eventReferences && now->files == 0;
  }));
  CloseHandle(changed);
  ASSERT_TRUE(machine().UnplugTavra(7).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// A program streams as an ASIO driver does (see ControlFilterClient stream):
// 200 buffer switches in order on the real driver; afterwards its locked
// buffers and events are released.
TEST_F(ControlFilterMachineTest, AProgramStreamsThroughTheDriver) {
  std::u16string path = PlugAndFind(8);
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 0; }));
  auto counts = machine().DeviceCounts();
  ASSERT_TRUE(counts);
  EXPECT_EQ(RunClient(u"stream", path), 0u);
  EXPECT_TRUE(machine::WaitUntil([&] {
    auto now = machine().DeviceCounts();
    return now && now->lockedRanges == counts->lockedRanges && now->eventReferences == counts->eventReferences &&
           now->files == 0;
  }));
  ASSERT_TRUE(machine().UnplugTavra(8).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// A client killed while it streams: the stream stops, the settings event
// is raised for this process, and its buffers are unlocked and its events
// released.
TEST_F(ControlFilterMachineTest, KillingAStreamingClientTearsItsStreamDown) {
  std::u16string path = PlugAndFind(9);
  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  KSEVENTDATA changedData;
  ASSERT_TRUE(Enable(filter, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, changed, changedData));
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 1; }));
  auto counts = machine().DeviceCounts();
  ASSERT_TRUE(counts);

  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"Local\\ControlFilterStreams");
  PROCESS_INFORMATION client = StartClient(u"stream " + path + u" Local\\ControlFilterStreams");
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_GT(machine().DeviceCounts()->lockedRanges, counts->lockedRanges);
  KSPROPERTY request = KsGetRequest(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_STREAMING);
  ULONG streaming = 0;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &streaming, sizeof streaming,
                              &returned, nullptr));
  EXPECT_EQ(streaming, 1u);
  ResetEvent(changed);
  ASSERT_TRUE(TerminateProcess(client.hProcess, 1));
  EXPECT_EQ(Finish(client), 1u);
  EXPECT_EQ(WaitForSingleObject(changed, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(machine::WaitUntil([&] {
    auto now = machine().DeviceCounts();
    return now && now->lockedRanges == counts->lockedRanges && now->eventReferences == counts->eventReferences &&
           now->files == 1;
  }));
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &streaming, sizeof streaming,
                              &returned, nullptr));
  EXPECT_EQ(streaming, 0u);

  EXPECT_TRUE(CloseHandle(filter));
  CloseHandle(changed);
  CloseHandle(ready);
  ASSERT_TRUE(machine().UnplugTavra(9).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Unplugged while this process holds the filter open: surprise removal, the
// path gone, the handle still answered; REMOVE_DEVICE follows the close, the
// driver unloads after its last device and the kernel is clean.
TEST_F(ControlFilterMachineTest, UnplugWhileTheFilterIsOpen) {
  std::u16string path = PlugAndFind(3);
  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(machine().UnplugTavra(3).Succeeded());
  EXPECT_EQ(Sent(3).back(), "SURPRISE_REMOVAL");
  EXPECT_TRUE(ControlFilters().empty());
  EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  KSCOMPONENTID id{};
  EXPECT_TRUE(ComponentId(filter, id));
  auto state = machine().Kernel();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->driverLoaded);

  EXPECT_TRUE(CloseHandle(filter));
  EXPECT_TRUE(KernelIdleAndClean());
  EXPECT_EQ(Sent(3).back(), "REMOVE_DEVICE");
  EXPECT_NE(machine().FlightRecorder().find("driver unload "), std::string::npos);
}

// A Tavra plugged into the port whose previous device still waits for its
// REMOVE_DEVICE (a handle open on it) is a new device: its control filter
// appears and answers, while the old handle still sees its device gone; the
// old device's removal after the close leaves the new one's interface.
TEST_F(ControlFilterMachineTest, ReplugWhileTheOldDeviceWaitsForItsLastHandle) {
  std::u16string old = PlugAndFind(7);
  HANDLE filter = Open(old);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(machine().UnplugTavra(7).Succeeded());
  ASSERT_EQ(Sent(7).back(), "SURPRISE_REMOVAL");

  std::u16string replugged = PlugAndFind(7);
  ASSERT_FALSE(replugged.empty());
  EXPECT_EQ(Sent(7).back(), "QUERY_CAPABILITIES");
  EXPECT_EQ(RunClient(u"component", replugged), 0u);
  HANDLE fresh = Open(replugged);
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Versions(fresh), 0u);
  EXPECT_EQ(Versions(filter), static_cast<DWORD>(ERROR_GEN_FAILURE));
  KSCOMPONENTID id{};
  EXPECT_TRUE(ComponentId(filter, id));
  auto state = machine().Kernel();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->tavras, 2u);

  EXPECT_TRUE(CloseHandle(filter));
  ASSERT_TRUE(machine::WaitUntil([&] { return Sent(7).back() == "REMOVE_DEVICE"; }));
  EXPECT_EQ(ControlFilters(), std::vector<std::u16string>{replugged});
  EXPECT_EQ(RunClient(u"component", replugged), 0u);
  EXPECT_EQ(Versions(fresh), 0u);
  EXPECT_TRUE(CloseHandle(fresh));
  ASSERT_TRUE(machine().UnplugTavra(7).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Two Tavras at once: two contexts with their own control filters, whose
// paths differ in the instance part; unplugging one leaves the other
// working.
TEST_F(ControlFilterMachineTest, TwoTavrasEachHaveTheirOwnControlFilter) {
  std::u16string first = PlugAndFind(4);
  std::u16string second = PlugAndFind(5);
  ASSERT_NE(first, second);
  EXPECT_EQ(RunClient(u"component", first), 0u);
  EXPECT_EQ(RunClient(u"component", second), 0u);

  ASSERT_TRUE(machine().UnplugTavra(4).Succeeded());
  EXPECT_EQ(ControlFilters(), std::vector<std::u16string>{second});
  EXPECT_EQ(RunClient(u"component", first), 3u);
  EXPECT_EQ(RunClient(u"component", second), 0u);
  auto state = machine().Kernel();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->tavras, 1u);
  EXPECT_TRUE(state->driverLoaded);
  ASSERT_TRUE(machine().UnplugTavra(5).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// The driver's stop writes the capture callback delay into the machine's
// registry as a program's write goes (journalled, announced): a 32-bit
// program's watch on the driver key fires, and it reads the value in the
// device-type key through its view.
TEST_F(ControlFilterMachineTest, TheDriversStopWritesTheDelayAProgramReads) {
  std::u16string path = PlugAndFind(6);
  ASSERT_FALSE(path.empty());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"Local\\ControlFilterWatches");
  PROCESS_INFORMATION watcher = StartClient(u"watch-delay Local\\ControlFilterWatches");
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  // Started without the value: the delay is 1, and the stop saves it.
  ASSERT_TRUE(machine().RunPnp(6, machine::PnpAction::Rebalance).Succeeded());
  EXPECT_EQ(Finish(watcher), 0x1001u);
  EXPECT_NE(machine().FlightRecorder().find("ExpectedCaptureCallbackDelay"), std::string::npos);
  CloseHandle(ready);
  ASSERT_TRUE(machine().UnplugTavra(6).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

}  // namespace
