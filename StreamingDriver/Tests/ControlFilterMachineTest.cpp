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
#include <utility>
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

  // A property request of `flags`; on an overlapped handle it is waited for.
  static bool Property(HANDLE filter, const GUID &set, ULONG id, ULONG flags, void *data, DWORD length) {
    KSPROPERTY request = KsGetRequest(set, id);
    request.Flags = flags;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    bool done = DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, data, length, &returned,
                                &overlapped) ||
                (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(filter, &overlapped, &returned, TRUE));
    DWORD error = GetLastError();
    CloseHandle(overlapped.hEvent);
    SetLastError(error);
    return done;
  }
  static bool SetWord(HANDLE filter, const GUID &set, ULONG id, ULONG value) {
    return Property(filter, set, id, KSPROPERTY_TYPE_SET, &value, sizeof value);
  }
  // A WAIT left pending on an overlapped handle.
  struct PendingWait {
    KSPROPERTY request = KsGetRequest(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_WAIT);
    UCHAR data[kDirectStreamingWaitDataSize] = {};
    OVERLAPPED overlapped{};
    DWORD error = 0;
  };
  static void SendWait(HANDLE filter, PendingWait &wait) {
    wait.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool done = DeviceIoControl(filter, IOCTL_KS_PROPERTY, &wait.request, sizeof wait.request, wait.data,
                                sizeof wait.data, nullptr, &wait.overlapped);
    wait.error = done ? 0 : GetLastError();
  }
  // The ended WAIT's error (0 for success) and its byte count.
  static std::pair<DWORD, DWORD> WaitResult(HANDLE filter, PendingWait &wait) {
    EXPECT_EQ(WaitForSingleObject(wait.overlapped.hEvent, machine::kWaitBoundMs), WAIT_OBJECT_0);
    DWORD bytes = 99;
    bool done = GetOverlappedResult(filter, &wait.overlapped, &bytes, TRUE);
    return {done ? 0 : GetLastError(), bytes};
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

// From another process (see ControlFilterClient remap): a side whose first
// table named no buffer refuses a second table of halves shorter than the
// running period; the stream runs on its first map and nothing is written
// to the new halves or past them, on either side.
TEST_F(ControlFilterMachineTest, ASecondBufferTableIsRefusedWhileTheStreamRuns) {
  std::u16string path = PlugAndFind(10);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(RunClient(u"remap", path + u" in"), 0u);
  EXPECT_EQ(RunClient(u"remap", path + u" out"), 0u);
  ASSERT_TRUE(machine().UnplugTavra(10).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// The rate rules beside direct streams from another process (see
// ControlFilterClient rules): the clock reader's rule, a rate at which a
// running stream's size is not legal refused, and the size snapped once
// that stream stopped.
TEST_F(ControlFilterMachineTest, TheRateRulesBesideDirectStreamsHoldAcrossProcesses) {
  std::u16string path = PlugAndFind(11);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(RunClient(u"rules", path), 0u);
  ASSERT_TRUE(machine().UnplugTavra(11).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Every property of the control filter's automation table, from this
// process: data one byte below the item's least (the 32-bit layout's) is
// refused before its handler with nothing written back, a request one byte
// below an indexed or USB item's least likewise, and a 64-bit caller's own
// layouts one byte short are refused by their handlers.
TEST_F(ControlFilterMachineTest, EveryPropertyOneByteShortIsRefused) {
  std::u16string path = PlugAndFind(12);
  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  constexpr ULONG kGet = KSPROPERTY_TYPE_GET, kSet = KSPROPERTY_TYPE_SET;
  constexpr ULONG kWord = sizeof(ULONG), kHeader = sizeof(KSPROPERTY), kIndexed = sizeof(IndexedPropertyRequest);
  const GUID &settings = KSPROPSETID_DeviceSettings;
  const GUID &direct = KSPROPSETID_DirectStreaming;
  struct Row {
    const char *name;
    const GUID &set;
    ULONG id;
    ULONG flags;
    ULONG data;
    ULONG request;
    DWORD error;
  };
  constexpr DWORD kShortData = ERROR_INSUFFICIENT_BUFFER;
  constexpr DWORD kShortRequest = ERROR_INVALID_USER_BUFFER;
  const Row rows[] = {
      {"device info", settings, KSPROPERTY_DEVICESETTINGS_DEVICE_INFO, kGet, sizeof(DeviceInfo) - 1, kHeader,
       kShortData},
      {"versions", settings, KSPROPERTY_DEVICESETTINGS_VERSIONS, kGet, sizeof(DeviceVersions) - 1, kHeader, kShortData},
      {"client flag", settings, KSPROPERTY_DEVICESETTINGS_CLIENT_FLAG, kSet, kWord - 1, kHeader, kShortData},
      {"sample rate get", settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, kGet, kWord - 1, kHeader, kShortData},
      {"sample rate set", settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, kSet, kWord - 1, kHeader, kShortData},
      {"buffer size get", settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, kGet, kWord - 1, kHeader, kShortData},
      {"buffer size set", settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, kSet, kWord - 1, kHeader, kShortData},
      {"notify event", settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, kSet, sizeof(NotifyEvent32) - 1, kHeader,
       kShortData},
      {"notify event, 64-bit", settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, kSet, sizeof(NotifyEvent64) - 1,
       kHeader, kShortData},
      {"release event", settings, KSPROPERTY_DEVICESETTINGS_RELEASE_EVENT, kSet, kWord - 1, kHeader, kShortData},
      {"streaming", settings, KSPROPERTY_DEVICESETTINGS_STREAMING, kGet, kWord - 1, kHeader, kShortData},
      {"clock lock", settings, KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK, kGet, kWord - 1, kHeader, kShortData},
      {"option switch", settings, KSPROPERTY_DEVICESETTINGS_OPTION_SWITCH, kSet, sizeof(OptionSwitch) - 1, kHeader,
       kShortData},
      {"clock source get", settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, kGet, sizeof(ClockSourceSelection) - 1,
       kHeader, kShortData},
      {"clock source set", settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, kSet, sizeof(ClockSourceSelection) - 1,
       kHeader, kShortData},
      {"clock source id", settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID, kGet,
       sizeof(ClockSourceIdentifier) - 1, kIndexed, kShortData},
      {"clock source id, short request", settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID, kGet,
       sizeof(ClockSourceIdentifier), kIndexed - 1, kShortRequest},
      {"rate status", settings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS, kGet, sizeof(RateStatus) - 1, kHeader,
       kShortData},
      {"sample rate at", settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, kGet, sizeof(SampleRateAt) - 1, kIndexed,
       kShortData},
      {"sample rate at, short request", settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, kGet, sizeof(SampleRateAt),
       kIndexed - 1, kShortRequest},
      {"product option", settings, KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION, kSet, kWord - 1, kHeader, kShortData},
      {"flag a", settings, KSPROPERTY_DEVICESETTINGS_FLAG_A, kGet, kWord - 1, kHeader, kShortData},
      {"flag b", settings, KSPROPERTY_DEVICESETTINGS_FLAG_B, kGet, kWord - 1, kHeader, kShortData},
      {"product block", settings, KSPROPERTY_DEVICESETTINGS_PRODUCT_BLOCK, kGet, kProductBlockSize - 1, kHeader,
       kShortData},
      {"product value", settings, KSPROPERTY_DEVICESETTINGS_PRODUCT_VALUE, kGet, kWord - 1, kHeader, kShortData},
      {"clock sources get", direct, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, kGet, sizeof(DirectClockSourceList) - 1,
       kHeader, kShortData},
      {"clock sources set", direct, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, kSet, sizeof(DirectClockSourceList) - 1,
       kHeader, kShortData},
      {"session running", direct, KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING, kGet, kWord - 1, kHeader, kShortData},
      {"reserved get", direct, KSPROPERTY_DIRECTSTREAMING_RESERVED2, kGet, kWord - 1, kHeader, kShortData},
      {"reserved set", direct, KSPROPERTY_DIRECTSTREAMING_RESERVED2, kSet, kWord - 1, kHeader, kShortData},
      {"input buffers", direct, KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, kSet, sizeof(BufferTable32) - 1, kHeader,
       kShortData},
      {"input buffers, 64-bit", direct, KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, kSet, sizeof(BufferTable64) - 1,
       kHeader, kShortData},
      {"output buffers", direct, KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS, kSet, sizeof(BufferTable32) - 1, kHeader,
       kShortData},
      {"output buffers, 64-bit", direct, KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS, kSet, sizeof(BufferTable64) - 1,
       kHeader, kShortData},
      {"events", direct, KSPROPERTY_DIRECTSTREAMING_EVENTS, kSet, sizeof(DirectStreamingEvents32) - 1, kHeader,
       kShortData},
      {"events, 64-bit", direct, KSPROPERTY_DIRECTSTREAMING_EVENTS, kSet, sizeof(DirectStreamingEvents64) - 1, kHeader,
       kShortData},
      {"release events", direct, KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, kSet, kWord - 1, kHeader, kShortData},
      {"release input buffers", direct, KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS, kSet, kWord - 1, kHeader,
       kShortData},
      {"release output buffers", direct, KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS, kSet, kWord - 1, kHeader,
       kShortData},
      {"buffer ready", direct, KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, kSet, kWord - 1, kHeader, kShortData},
      {"start", direct, KSPROPERTY_DIRECTSTREAMING_START, kSet, kWord - 1, kHeader, kShortData},
      {"stop", direct, KSPROPERTY_DIRECTSTREAMING_STOP, kSet, kWord - 1, kHeader, kShortData},
      {"status", direct, KSPROPERTY_DIRECTSTREAMING_STATUS, kGet, kWord - 1, kHeader, kShortData},
      {"wait", direct, KSPROPERTY_DIRECTSTREAMING_WAIT, kGet, kDirectStreamingWaitDataSize - 1, kHeader, kShortData},
      {"release wait", direct, KSPROPERTY_DIRECTSTREAMING_RELEASE_WAIT, kSet, kWord - 1, kHeader, kShortData},
      {"position", direct, KSPROPERTY_DIRECTSTREAMING_POSITION, kGet, sizeof(DirectStreamPosition) - 1, kHeader,
       kShortData},
      {"input channel name", direct, KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, kGet, sizeof(ChannelName) - 1,
       kIndexed, kShortData},
      {"input channel name, short request", direct, KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, kGet,
       sizeof(ChannelName), kIndexed - 1, kShortRequest},
      {"output channel name", direct, KSPROPERTY_DIRECTSTREAMING_OUTPUT_CHANNEL_NAME, kGet, sizeof(ChannelName) - 1,
       kIndexed, kShortData},
      {"output channel name, short request", direct, KSPROPERTY_DIRECTSTREAMING_OUTPUT_CHANNEL_NAME, kGet,
       sizeof(ChannelName), kIndexed - 1, kShortRequest},
      {"can sample rate", direct, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, kSet, kWord - 1, kHeader, kShortData},
      {"latencies", direct, KSPROPERTY_DIRECTSTREAMING_LATENCIES, kGet, sizeof(DirectStreamingLatencies) - 1, kHeader,
       kShortData},
      {"buffer limits", direct, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, kGet,
       sizeof(DirectStreamingBufferLimits) - 1, kHeader, kShortData},
      {"usb request in", KSPROPSETID_UsbRequest, KSPROPERTY_USBREQUEST_CONTROL, kGet, kUsbRequestDataSize - 1,
       sizeof(UsbRequestProperty), kShortData},
      {"usb request out", KSPROPSETID_UsbRequest, KSPROPERTY_USBREQUEST_CONTROL, kSet, kUsbRequestDataSize - 1,
       sizeof(UsbRequestProperty), kShortData},
      {"usb request, short request", KSPROPSETID_UsbRequest, KSPROPERTY_USBREQUEST_CONTROL, kGet, kUsbRequestDataSize,
       sizeof(UsbRequestProperty) - 1, kShortRequest},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<UCHAR> request(row.request);
    KSPROPERTY property = KsGetRequest(row.set, row.id);
    property.Flags = row.flags;
    std::memcpy(request.data(), &property, sizeof property);
    std::vector<UCHAR> data(row.data, 0xCC);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, request.data(), row.request, data.data(), row.data,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(returned, 0u);
    for (UCHAR byte : data) EXPECT_EQ(byte, 0xCC);
  }
  // Nothing was taken: the device's rate and the handle's session are as
  // they were.
  ULONG rate = 0;
  ASSERT_TRUE(Property(filter, settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, KSPROPERTY_TYPE_GET, &rate,
                       sizeof rate));
  EXPECT_EQ(rate, 44100u);
  EXPECT_TRUE(CloseHandle(filter));
  ASSERT_TRUE(machine().UnplugTavra(12).Succeeded());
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

// WAIT on a handle opened for overlapped I/O pends; RELEASE_WAIT completes
// the oldest with success and no data, and succeeds with none queued;
// CancelIoEx and the handle's close end the others aborted. Asleep (outside
// the started state) a WAIT is refused at once.
TEST_F(ControlFilterMachineTest, WaitRequestsPendOnAnOverlappedHandle) {
  std::u16string path = PlugAndFind(10);
  auto openOverlapped = [&] {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
  };
  HANDLE filter = openOverlapped();
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  PendingWait waits[3];
  for (PendingWait &wait : waits) {
    SendWait(filter, wait);
    EXPECT_EQ(wait.error, static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ASSERT_TRUE(SetWord(filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_WAIT, 0));
  EXPECT_EQ(WaitResult(filter, waits[0]), (std::pair<DWORD, DWORD>{0, 0}));
  EXPECT_EQ(WaitForSingleObject(waits[1].overlapped.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CancelIoEx(filter, &waits[1].overlapped));
  EXPECT_EQ(WaitResult(filter, waits[1]).first, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(WaitForSingleObject(waits[2].overlapped.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(filter));
  EXPECT_EQ(WaitResult(filter, waits[2]).first, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  HANDLE fresh = openOverlapped();
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetWord(fresh, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_WAIT, 0));
  ASSERT_TRUE(machine().Sleep().Succeeded());
  PendingWait asleep;
  SendWait(fresh, asleep);
  // Refused inside the dispatch routine: the call fails directly.
  EXPECT_EQ(asleep.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  ASSERT_TRUE(machine().Resume().Succeeded());
  for (PendingWait &wait : waits) CloseHandle(wait.overlapped.hEvent);
  CloseHandle(asleep.overlapped.hEvent);
  EXPECT_TRUE(CloseHandle(fresh));
  ASSERT_TRUE(machine().UnplugTavra(10).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// A selected external clock that locks at another rate than the running
// direct stream's shows in BUFFER_READY's status as 0x40 (see
// ControlFilterClient other-rate): the S/PDIF input carries 96000 while the
// stream runs at 48000.
TEST_F(ControlFilterMachineTest, AClockLockedAtAnotherRateShowsInTheStatus) {
  std::u16string path = PlugAndFind(11);
  ASSERT_EQ(machine().ControlTavra(11, machine::TavraAction::ExternalClock, 0x83, 96000), 0u);
  EXPECT_EQ(RunClient(u"other-rate", path), 0u);
  ASSERT_TRUE(machine().UnplugTavra(11).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Two Tavras at different rates each report latencies at their own rate
// (buffer 512, capture callback delay 1): 643 frames each way at 48000 and
// 744 at 96000, also after the other device's rate was set last.
TEST_F(ControlFilterMachineTest, TwoTavrasReportLatenciesAtTheirOwnRates) {
  struct Device {
    uint32_t port;
    ULONG rate;
    ULONG latency;
    HANDLE filter;
  } devices[] = {{4, 48000, 643, nullptr}, {5, 96000, 744, nullptr}};
  for (Device &device : devices) {
    device.filter = Open(PlugAndFind(device.port));
    ASSERT_NE(device.filter, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetWord(device.filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE,
                        device.rate));
  }
  for (Device &device : devices) {
    DirectStreamingLatencies latencies{};
    ASSERT_TRUE(Property(device.filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_LATENCIES,
                         KSPROPERTY_TYPE_GET, &latencies, sizeof latencies));
    EXPECT_EQ(latencies.input, device.latency) << device.rate;
    EXPECT_EQ(latencies.output, device.latency) << device.rate;
    EXPECT_TRUE(CloseHandle(device.filter));
    ASSERT_TRUE(machine().UnplugTavra(device.port).Succeeded());
  }
  EXPECT_TRUE(KernelIdleAndClean());
}

// Unplugged while this process holds the filter open: surprise removal sets
// the handle's notification event, the path is gone, the handle still
// answered; REMOVE_DEVICE follows the close, the driver unloads after its
// last device and the kernel is clean.
TEST_F(ControlFilterMachineTest, UnplugWhileTheFilterIsOpen) {
  std::u16string path = PlugAndFind(3);
  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  HANDLE notified = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  NotifyEvent64 notify = {reinterpret_cast<ULONG64>(notified)};
  ASSERT_TRUE(Property(filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT,
                       KSPROPERTY_TYPE_SET, &notify, sizeof notify));
  ASSERT_TRUE(machine().UnplugTavra(3).Succeeded());
  EXPECT_EQ(Sent(3).back(), "SURPRISE_REMOVAL");
  EXPECT_EQ(WaitForSingleObject(notified, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ControlFilters().empty());
  EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  KSCOMPONENTID id{};
  EXPECT_TRUE(ComponentId(filter, id));
  auto state = machine().Kernel();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->driverLoaded);

  EXPECT_TRUE(CloseHandle(filter));
  CloseHandle(notified);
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
