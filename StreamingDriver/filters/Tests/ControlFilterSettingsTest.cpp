// The control filter's property sets from processes, on a started Tavra:
// the device settings, the direct-streaming set's reads of the device and
// of the handle's buffer size, the USB pass-through, the 32-bit callers'
// layouts and the result codes.
#include <ControlFilter.h>
#include <StreamEngine.h>
#include <TavraDevice.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ControlFilterRig.h"
#include "EngineDoubles.h"

namespace {

using namespace std::chrono_literals;

constexpr GUID Settings = KSPROPSETID_DeviceSettings;
constexpr GUID Direct = KSPROPSETID_DirectStreaming;

class ControlFilterSettingsTest : public ControlFilterRig {
 protected:
  void SetUp() override {
    ControlFilterRig::SetUp();
    if (HasFatalFailure()) return;
    file = process().OpenFile(path);
    ASSERT_NE(file, nullptr);
  }
  Kernel::FakeProcess &process() {
    if (processes.empty()) NewProcess();
    return *processes.front();
  }
  // A GET of `id` into a value of type T; the status and the value.
  template <typename T>
  std::pair<NTSTATUS, T> Read(const GUID &set, ULONG id, const ULONG *index = nullptr, HANDLE on = nullptr) {
    T value;
    std::memset(&value, 0xCC, sizeof value);
    NTSTATUS status = Property(process(), on ? on : file, set, id, KSPROPERTY_TYPE_GET, &value, sizeof value,
                               nullptr, index);
    return {status, value};
  }
  ULONG Word(const GUID &set, ULONG id) {
    auto [status, value] = Read<ULONG>(set, id);
    EXPECT_EQ(status, STATUS_SUCCESS) << "id " << id;
    return value;
  }
  NTSTATUS SetRate(ULONG rate, HANDLE on = nullptr) {
    return SetWord(process(), on ? on : file, Settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, rate);
  }
  // An event enabled for KSEVENT_DEVICESETTINGS_CHANGED on a handle of
  // `owner`.
  struct SettingsEvent {
    HANDLE event;
    KSEVENTDATA data;
  };
  void WatchSettings(Kernel::FakeProcess &owner, HANDLE on, SettingsEvent &watch) {
    watch.event = owner.CreateEvent(true, false);
    ASSERT_EQ(Enable(owner, on, KSEVENTSETID_DeviceSettings, KSEVENT_DEVICESETTINGS_CHANGED, watch.event, watch.data),
              STATUS_SUCCESS);
  }
  void Stop() {
    ASSERT_EQ(Pnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    ASSERT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  }
  // The rate and selector requests the device received since the log was
  // cleared, as (request, entity, value).
  std::vector<std::string> ClockRequests() {
    std::vector<std::string> requests;
    for (const auto &record : tavra->device.ControlLog()) {
      UCHAR entity = record.setup.index >> 8;
      if (entity < 0x80 || entity > 0x83) continue;
      ULONG value = 0;
      std::memcpy(&value, record.data.data(), std::min<size_t>(record.data.size(), sizeof value));
      requests.push_back(std::string(record.setup.IsIn() ? "GET " : "SET ") + std::to_string(entity) + " " +
                         std::to_string(value));
    }
    return requests;
  }

  HANDLE file = nullptr;
};

// Every read of the device-settings set on a started Tavra.
TEST_F(ControlFilterSettingsTest, DeviceSettingsAnswerTheDevice) {
  auto [infoStatus, info] = Read<DeviceInfo>(Settings, KSPROPERTY_DEVICESETTINGS_DEVICE_INFO);
  ASSERT_EQ(infoStatus, STATUS_SUCCESS);
  EXPECT_EQ(info.inputChannelCount, 8u);
  EXPECT_EQ(info.outputChannelCount, 6u);
  EXPECT_EQ(info.productId, 0xC3D7u);
  EXPECT_EQ(info.constantOne, 1u);
  EXPECT_EQ(info.productValue512, 512u);
  char name[32] = "Tavra";
  EXPECT_EQ(std::memcmp(info.productName, name, sizeof name), 0);
  const ULONG inputs[] = {ChannelKindLine,  ChannelKindLine,  ChannelKindLine, ChannelKindLine,
                          ChannelKindSpdif, ChannelKindSpdif, ChannelKindLine, ChannelKindLine};
  const ULONG outputs[] = {ChannelKindLine, ChannelKindLine,  ChannelKindLine,
                           ChannelKindLine, ChannelKindSpdif, ChannelKindSpdif};
  for (ULONG i = 0; i < kDeviceInfoMaxChannelKinds; ++i) {
    EXPECT_EQ(info.inputChannelKinds[i], i < 8 ? inputs[i] : 0u) << i;
    EXPECT_EQ(info.outputChannelKinds[i], i < 6 ? outputs[i] : 0u) << i;
  }
  EXPECT_EQ(info.productValue241, 241u);

  auto [versionStatus, versions] = Read<DeviceVersions>(Settings, KSPROPERTY_DEVICESETTINGS_VERSIONS);
  ASSERT_EQ(versionStatus, STATUS_SUCCESS);
  const ULONG expected[9] = {5, 10, 0, 5125, 0, 1, 23, 4, 0};  // bcdDevice 0x1234 in mode 0
  EXPECT_EQ(std::memcmp(&versions, expected, sizeof expected), 0);

  EXPECT_EQ(SetWord(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_CLIENT_FLAG, 7), STATUS_SUCCESS);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE), 44100u);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_STREAMING), 0u);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK), 1u);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_FLAG_A), 0u);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_FLAG_B), 1u);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_PRODUCT_VALUE), 0u);

  auto [sourceStatus, source] = Read<ClockSourceSelection>(Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE);
  EXPECT_EQ(sourceStatus, STATUS_SUCCESS);
  EXPECT_EQ(source.first, 0u);
  EXPECT_EQ(source.count, 3u);
  EXPECT_EQ(source.current, 0u);
  ULONG index = 1;
  auto [idStatus, id] = Read<ClockSourceIdentifier>(Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID, &index);
  EXPECT_EQ(idStatus, STATUS_SUCCESS);
  const ClockSourceIdentifier aesEbu = {0, 0, 0x61736275, 0};
  EXPECT_EQ(std::memcmp(&id, &aesEbu, sizeof id), 0);
  index = 3;
  EXPECT_EQ(Read<ClockSourceIdentifier>(Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID, &index).first,
            STATUS_UNSUCCESSFUL);

  auto [statusStatus, rateStatus] = Read<RateStatus>(Settings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS);
  EXPECT_EQ(statusStatus, STATUS_SUCCESS);
  const RateStatus idle = {0, 4, 0, 1};
  EXPECT_EQ(std::memcmp(&rateStatus, &idle, sizeof idle), 0);
  index = 3;
  auto [atStatus, at] = Read<SampleRateAt>(Settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, &index);
  EXPECT_EQ(atStatus, STATUS_SUCCESS);
  EXPECT_EQ(at.configurationId, 0u);
  EXPECT_EQ(at.index, 3u);
  EXPECT_EQ(at.rate, 96000u);
  index = 4;
  EXPECT_EQ(Read<SampleRateAt>(Settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, &index).first,
            STATUS_UNSUCCESSFUL);

  EXPECT_EQ(SetWord(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION, 1), STATUS_UNSUCCESSFUL);
  // A GET of the set-only id never reaches a handler.
  EXPECT_EQ(Read<ULONG>(Settings, KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION).first, STATUS_INVALID_DEVICE_REQUEST);
  std::vector<UCHAR> block(kProductBlockSize, 0xCC);
  ULONG_PTR returned = 0;
  EXPECT_EQ(Get(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_PRODUCT_BLOCK, block.data(),
                static_cast<ULONG>(block.size()), &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(returned, kProductBlockSize);
  EXPECT_EQ(block, std::vector<UCHAR>(kProductBlockSize, 0));
}

// On a stopped device: the reads that need it refused, the flags and the
// product value 0 with success.
TEST_F(ControlFilterSettingsTest, AStoppedDeviceRefusesWhatNeedsIt) {
  Stop();
  EXPECT_EQ(Read<DeviceVersions>(Settings, KSPROPERTY_DEVICESETTINGS_VERSIONS).first, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Read<ClockSourceSelection>(Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE).first,
            STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(Context()->Model() != nullptr);
  for (ULONG id : {KSPROPERTY_DEVICESETTINGS_FLAG_A, KSPROPERTY_DEVICESETTINGS_FLAG_B,
                   KSPROPERTY_DEVICESETTINGS_PRODUCT_VALUE})
    EXPECT_EQ(Word(Settings, id), 0u) << id;
  EXPECT_EQ(Read<DirectStreamingBufferLimits>(Direct, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS).first,
            STATUS_UNSUCCESSFUL);
  // Nothing snaps on a stopped device.
  EXPECT_EQ(SetWord(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 512), STATUS_UNSUCCESSFUL);
}

// A request whose filter has no instance (none in the request) is answered
// STATUS_INVALID_PARAMETER_1 by every entry.
TEST_F(ControlFilterSettingsTest, AnEntryWithoutItsInstanceAnswersInvalidParameter1) {
  FILE_OBJECT orphan{};
  PIRP irp = IoAllocateIrp(1, FALSE);
  ASSERT_NE(irp, nullptr);
  IoSetNextIrpStackLocation(irp);
  IoGetCurrentIrpStackLocation(irp)->FileObject = &orphan;
  const KSAUTOMATION_TABLE &table = *ControlFilter::Descriptor.AutomationTable;
  UCHAR data[1100] = {};
  int entries = 0;
  for (ULONG s = 0; s < table.PropertySetsCount; ++s)
    for (ULONG i = 0; i < table.PropertySets[s].PropertiesCount; ++i) {
      const KSPROPERTY_ITEM &item = table.PropertySets[s].PropertyItem[i];
      UsbRequestProperty request{};
      request.property = {*table.PropertySets[s].Set, item.PropertyId, KSPROPERTY_TYPE_GET};
      for (PFNKSHANDLER handler : {item.GetPropertyHandler, item.SetPropertyHandler})
        if (handler) {
          EXPECT_EQ(handler(irp, &request.property, data), STATUS_INVALID_PARAMETER_1) << s << " " << i;
          ++entries;
        }
    }
  EXPECT_GT(entries, 30);
  IoFreeIrp(irp);
}

// The sample-rate set: the device's requests for a listed rate, the settings
// event seen by another process, and the streaming rule against a capture
// stream that runs in the engine.
TEST_F(ControlFilterSettingsTest, SampleRateSetsFollowTheStreamingRule) {
  Kernel::FakeProcess &other = NewProcess();
  HANDLE otherFile = other.OpenFile(path);
  ASSERT_NE(otherFile, nullptr);
  SettingsEvent watch;
  WatchSettings(other, otherFile, watch);
  // Rate requests go out after the device core's guard time.
  auto raised = [&] {
    RunFor(200000);
    host.WaitIdle();
    bool set = other.IsEventSet(watch.event);
    other.ResetEvent(watch.event);
    return set;
  };

  tavra->device.ClearControlLog();
  EXPECT_EQ(SetRate(96000), STATUS_SUCCESS);
  EXPECT_TRUE(raised());
  // On a late real-time clock the device may still be taking the last ones.
  ASSERT_TRUE(machine::WaitUntil([&] {
    RunFor(10000);
    host.WaitIdle();
    return ClockRequests().size() >= 6;
  }));
  EXPECT_EQ(ClockRequests(), (std::vector<std::string>{"GET 129 44100", "SET 129 96000", "GET 129 96000",
                                                       "GET 128 1", "SET 128 1", "GET 128 1"}));
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE), 96000u);
  EXPECT_EQ(Read<RateStatus>(Settings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS).second.currentIndex, 3u);

  EXPECT_EQ(SetRate(32000), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(raised());

  ASSERT_EQ(SetRate(44100), STATUS_SUCCESS);
  raised();
  CaptureOwner capture(*Context()->Engine(), 0, 2, 512);
  ASSERT_EQ(capture.Start(), 0);
  raised();  // the engine's running state changed
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_STREAMING), 1u);
  EXPECT_EQ(Read<RateStatus>(Settings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS).second.changeable, 0u);
  EXPECT_EQ(SetRate(48000), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(raised());
  EXPECT_EQ(SetRate(44100), STATUS_SUCCESS);  // the rate in force
  EXPECT_TRUE(raised());

  // Beside a running capture stream only the rate in force can be asked
  // for.
  EXPECT_EQ(SetWord(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 48000),
            STATUS_UNSUCCESSFUL);
  EXPECT_EQ(SetWord(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 44100), STATUS_SUCCESS);
}

// The clock-source set: another first index changes nothing; index 1 selects
// AES/EBU (selector input 2), after which only the rate in force can be
// asked for.
TEST_F(ControlFilterSettingsTest, ClockSourceSetsSelectTheSource) {
  EXPECT_EQ(SetWord(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 48000), STATUS_SUCCESS);
  EXPECT_EQ(SetWord(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 32000),
            STATUS_UNSUCCESSFUL);
  tavra->device.ClearControlLog();
  ClockSourceSelection other = {5, 3, 1};
  EXPECT_EQ(Set(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, &other, sizeof other),
            STATUS_SUCCESS);
  EXPECT_TRUE(ClockRequests().empty());
  ClockSourceSelection aesEbu = {0, 3, 1};
  EXPECT_EQ(Set(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, &aesEbu, sizeof aesEbu),
            STATUS_SUCCESS);
  std::vector<std::string> requests = ClockRequests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "SET 128 2"), requests.end());
  EXPECT_EQ(Read<ClockSourceSelection>(Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE).second.current, 1u);
  EXPECT_EQ(SetWord(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, 48000),
            STATUS_UNSUCCESSFUL);

  auto [listStatus, list] = Read<DirectClockSourceList>(Direct, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES);
  EXPECT_EQ(listStatus, STATUS_SUCCESS);
  EXPECT_EQ(list.count, 3u);
  EXPECT_EQ(list.entries[1].selected, 1u);
  // The direct set's selection: the index at offset 4.
  DirectClockSourceList internal{};
  internal.entries[0].index = 0;
  EXPECT_EQ(Set(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, &internal, sizeof internal),
            STATUS_SUCCESS);
  EXPECT_EQ(Read<ClockSourceSelection>(Settings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE).second.current, 0u);
}

// Buffer sizes snap to the grid of the rate in force; the limits, the
// latencies and a rate change follow the device's own rate.
TEST_F(ControlFilterSettingsTest, BufferSizesSnapToTheRateInForce) {
  ASSERT_EQ(SetRate(48000), STATUS_SUCCESS);
  auto [limitStatus, limits] = Read<DirectStreamingBufferLimits>(Direct, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS);
  EXPECT_EQ(limitStatus, STATUS_SUCCESS);
  const DirectStreamingBufferLimits at48000 = {64, 4096, 512, 32};
  EXPECT_EQ(std::memcmp(&limits, &at48000, sizeof limits), 0);
  auto latencies = Read<DirectStreamingLatencies>(Direct, KSPROPERTY_DIRECTSTREAMING_LATENCIES).second;
  EXPECT_EQ(latencies.input, 643u);
  EXPECT_EQ(latencies.output, 643u);

  struct Case {
    ULONG size;
    NTSTATUS status;
  } cases[] = {{96, STATUS_SUCCESS},       {128, STATUS_SUCCESS},      {100, STATUS_UNSUCCESSFUL},
               {112, STATUS_UNSUCCESSFUL}, {5000, STATUS_UNSUCCESSFUL}, {4096, STATUS_SUCCESS},
               {63, STATUS_UNSUCCESSFUL},  {64, STATUS_SUCCESS},        {512, STATUS_SUCCESS}};
  for (const Case &c : cases) {
    EXPECT_EQ(SetWord(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, c.size), c.status) << c.size;
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE), c.size);
    }
  }

  // A size the new rate does not have becomes the device's default when
  // that is legal, else the nearest legal size.
  ASSERT_EQ(SetWord(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 96), STATUS_SUCCESS);
  ASSERT_EQ(SetRate(96000), STATUS_SUCCESS);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE), 128u);
  limits = Read<DirectStreamingBufferLimits>(Direct, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS).second;
  const DirectStreamingBufferLimits at96000 = {128, 4096, 128, 64};
  EXPECT_EQ(std::memcmp(&limits, &at96000, sizeof limits), 0);
  ASSERT_EQ(SetWord(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 512), STATUS_SUCCESS);
  latencies = Read<DirectStreamingLatencies>(Direct, KSPROPERTY_DIRECTSTREAMING_LATENCIES).second;
  EXPECT_EQ(latencies.input, 744u);
  EXPECT_EQ(latencies.output, 744u);
  ASSERT_EQ(SetRate(44100), STATUS_SUCCESS);
  latencies = Read<DirectStreamingLatencies>(Direct, KSPROPERTY_DIRECTSTREAMING_LATENCIES).second;
  EXPECT_EQ(latencies.input, 637u);
  EXPECT_EQ(latencies.output, 637u);
}

// A handle without its own size reports the device's default, which a set
// on a handle that streams nothing (the broker's) changes. A handle that
// has become a stream's owner (by a buffer, event or release-events
// request) reports that default until it sets its own size; then the
// default no longer moves it.
TEST_F(ControlFilterSettingsTest, AnOwnerWithoutItsOwnSizeReportsTheDefault) {
  ASSERT_EQ(SetRate(48000), STATUS_SUCCESS);
  HANDLE broker = process().OpenFile(path);
  ASSERT_NE(broker, nullptr);
  ASSERT_EQ(SetWord(process(), broker, Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 256), STATUS_SUCCESS);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE), 256u);
  ASSERT_EQ(SetWord(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, 0), STATUS_SUCCESS);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE), 256u);
  EXPECT_EQ(Read<DirectStreamingBufferLimits>(Direct, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS).second.current, 256u);
  EXPECT_EQ(Read<DirectStreamingLatencies>(Direct, KSPROPERTY_DIRECTSTREAMING_LATENCIES).second.input, 387u);

  ASSERT_EQ(SetWord(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 128), STATUS_SUCCESS);
  ASSERT_EQ(SetWord(process(), broker, Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, 512), STATUS_SUCCESS);
  EXPECT_EQ(Word(Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE), 128u);
  HANDLE fresh = process().OpenFile(path);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Read<ULONG>(Settings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, nullptr, fresh).second, 512u);
  EXPECT_TRUE(process().CloseHandle(fresh));
  EXPECT_TRUE(process().CloseHandle(broker));
}

// Channel names: at most 32 characters and then zeros, the group counting
// kind changes; an index past the table is refused.
TEST_F(ControlFilterSettingsTest, ChannelNamesCarryTheirGroup) {
  struct Case {
    ULONG id;
    ULONG index;
    const char16_t *name;
    ULONG group;
  } cases[] = {
      {KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, 0, u"Guitar In", 0},
      {KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, 4, u"Digital In L", 1},
      {KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, 6, u"Line Input L", 2},
      {KSPROPERTY_DIRECTSTREAMING_OUTPUT_CHANNEL_NAME, 5, u"Digital Out R", 1},
      {KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, 8, nullptr, 0},
      {KSPROPERTY_DIRECTSTREAMING_OUTPUT_CHANNEL_NAME, 6, nullptr, 0},
  };
  for (const Case &c : cases) {
    auto [status, name] = Read<ChannelName>(Direct, c.id, &c.index);
    if (!c.name) {
      EXPECT_EQ(status, STATUS_UNSUCCESSFUL) << c.index;
      continue;
    }
    ASSERT_EQ(status, STATUS_SUCCESS) << c.index;
    ChannelName expected{};
    std::u16string text(c.name);
    std::copy(text.begin(), text.end(), expected.name);
    expected.group = c.group;
    EXPECT_EQ(std::memcmp(&name, &expected, sizeof name), 0) << c.index;
  }

  // A record whose first input has a 40-character name.
  TavraDevice &model = *Context()->Model();
  CapabilitiesRecord record;
  model.GetCapabilities(&record);
  static const WCHAR longName[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  std::vector<const WCHAR *> names(record.input.names, record.input.names + record.input.channelCount);
  names[0] = longName;
  record.input.names = names.data();
  record.configurationId += 1;
  ASSERT_EQ(model.SetCapabilities(record), 0);
  ULONG first = 0;
  auto [status, name] = Read<ChannelName>(Direct, KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, &first);
  ASSERT_EQ(status, STATUS_SUCCESS);
  ChannelName expected{};
  std::copy(longName, longName + 32, expected.name);
  EXPECT_EQ(std::memcmp(&name, &expected, sizeof name), 0);
}

// The direct set's state reads and its reserved id.
TEST_F(ControlFilterSettingsTest, DirectReadsOfAnIdleHandle) {
  EXPECT_EQ(Word(Direct, KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING), 0u);
  EXPECT_EQ(Read<ULONG>(Direct, KSPROPERTY_DIRECTSTREAMING_RESERVED2).first, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(SetWord(process(), file, Direct, KSPROPERTY_DIRECTSTREAMING_RESERVED2, 0), STATUS_UNSUCCESSFUL);
}

// One notification event per handle, of the caller's width: set at a PnP
// stop; a second one refused until released; a handle without
// EVENT_MODIFY_STATE fails the reference and stays stored.
TEST_F(ControlFilterSettingsTest, NotifyEventsAreHeldOnePerHandle) {
  Kernel::FakeProcess &wide = process();
  Kernel::FakeProcess &narrow = NewProcess(true);
  HANDLE narrowFile = narrow.OpenFile(path);
  ASSERT_NE(narrowFile, nullptr);
  HANDLE wideEvent = wide.CreateEvent(true, false);
  HANDLE narrowEvent = narrow.CreateEvent(true, false);
  HANDLE synchronizeOnly = wide.CreateEvent(true, false, SYNCHRONIZE);

  NotifyEvent32 short32 = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(wideEvent))};
  EXPECT_EQ(Set(wide, file, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &short32, sizeof short32),
            STATUS_BUFFER_TOO_SMALL);
  NotifyEvent64 weak = {reinterpret_cast<ULONG64>(synchronizeOnly)};
  EXPECT_EQ(Set(wide, file, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &weak, sizeof weak),
            STATUS_ACCESS_DENIED);
  NotifyEvent64 good = {reinterpret_cast<ULONG64>(wideEvent)};
  EXPECT_EQ(Set(wide, file, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &good, sizeof good),
            STATUS_UNSUCCESSFUL);
  EXPECT_EQ(SetWord(wide, file, Settings, KSPROPERTY_DEVICESETTINGS_RELEASE_EVENT, 0), STATUS_SUCCESS);
  EXPECT_EQ(Set(wide, file, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &good, sizeof good), STATUS_SUCCESS);
  EXPECT_EQ(Set(wide, file, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &good, sizeof good),
            STATUS_UNSUCCESSFUL);

  // A 32-bit caller's 4-byte handle is sign-extended: a small one names its
  // event, 0xFFFFFFF0 becomes 0xFFFFFFFFFFFFFFF0, which names none.
  NotifyEvent32 bad = {0xFFFFFFF0};
  EXPECT_FALSE(NT_SUCCESS(Set(narrow, narrowFile, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &bad, sizeof bad)));
  EXPECT_EQ(SetWord(narrow, narrowFile, Settings, KSPROPERTY_DEVICESETTINGS_RELEASE_EVENT, 0), STATUS_SUCCESS);
  NotifyEvent32 narrowGood = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(narrowEvent))};
  EXPECT_EQ(Set(narrow, narrowFile, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &narrowGood,
                sizeof narrowGood),
            STATUS_SUCCESS);

  Stop();
  EXPECT_TRUE(wide.WaitEvent(wideEvent, 5s));
  EXPECT_TRUE(narrow.WaitEvent(narrowEvent, 5s));
}

// An unplug sets every handle's notification event as the surprise removal
// runs (state 6 after 4), before any close.
TEST_F(ControlFilterSettingsTest, NotifyEventsAreSetAtASurpriseRemoval) {
  Kernel::FakeProcess &other = NewProcess();
  HANDLE otherFile = other.OpenFile(path);
  ASSERT_NE(otherFile, nullptr);
  HANDLE own = process().CreateEvent(true, false);
  HANDLE others = other.CreateEvent(true, false);
  NotifyEvent64 ownEvent = {reinterpret_cast<ULONG64>(own)};
  NotifyEvent64 otherEvent = {reinterpret_cast<ULONG64>(others)};
  ASSERT_EQ(Set(process(), file, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &ownEvent, sizeof ownEvent),
            STATUS_SUCCESS);
  ASSERT_EQ(Set(other, otherFile, Settings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, &otherEvent, sizeof otherEvent),
            STATUS_SUCCESS);
  EXPECT_FALSE(process().IsEventSet(own));

  ASSERT_EQ(Pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  EXPECT_EQ(States(), (std::pair<ULONG, ULONG>{PnpStateSurpriseRemovalInProgress, PnpStateSurpriseRemoved}));
  EXPECT_TRUE(process().WaitEvent(own, 5s));
  EXPECT_TRUE(other.WaitEvent(others, 5s));
}

// The pass-through: a 128-byte vendor echo out and back; a wrong version
// and a length past the data buffer refused, the latter with nothing sent.
TEST_F(ControlFilterSettingsTest, UsbRequestsPassThrough) {
  auto request = [&](bool in, ULONG version, ULONG length, UCHAR bRequest, UCHAR *data) {
    UsbRequestProperty property{};
    property.property = {KSPROPSETID_UsbRequest, KSPROPERTY_USBREQUEST_CONTROL,
                         in ? ULONG{KSPROPERTY_TYPE_GET} : ULONG{KSPROPERTY_TYPE_SET}};
    property.version = version;
    property.request = {UsbRequestTypeVendor, UsbRecipientDevice, bRequest, 0, 0, 0, length};
    ULONG_PTR returned = 0;
    return process().IoControl(file, IOCTL_KS_PROPERTY, &property, sizeof property, data, kUsbRequestDataSize,
                               &returned);
  };
  UCHAR out[kUsbRequestDataSize];
  for (size_t i = 0; i < sizeof out; ++i) out[i] = static_cast<UCHAR>(i * 7 + 1);
  ASSERT_EQ(request(false, kUsbRequestVersion, sizeof out, Simulator::VendorRequest::Store, out), STATUS_SUCCESS);
  UCHAR back[kUsbRequestDataSize] = {};
  ASSERT_EQ(request(true, kUsbRequestVersion, sizeof back, Simulator::VendorRequest::Readback, back), STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(out, back, sizeof out), 0);

  EXPECT_EQ(request(true, 4095, sizeof back, Simulator::VendorRequest::Readback, back), STATUS_UNSUCCESSFUL);
  tavra->device.ClearControlLog();
  EXPECT_EQ(request(true, kUsbRequestVersion, sizeof back + 1, Simulator::VendorRequest::Readback, back),
            STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(tavra->device.ControlLog().empty());
}

// The full-speed variant reports flag B clear.
TEST_F(ControlFilterSettingsTest, FlagBIsHighSpeed) {
  ASSERT_TRUE(process().CloseHandle(file));
  Unplug();
  Simulator::TavraOptions fullSpeed;
  fullSpeed.speed = Simulator::UsbSpeed::Full;
  ASSERT_EQ(PlugAndStart(fullSpeed), STATUS_SUCCESS);
  HANDLE fresh = process().OpenFile(InterfacePath());
  ASSERT_NE(fresh, nullptr);
  auto [status, flag] = Read<ULONG>(Settings, KSPROPERTY_DEVICESETTINGS_FLAG_B, nullptr, fresh);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(flag, 0u);
}

}  // namespace
