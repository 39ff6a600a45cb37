// The ASIO driver opening a real driver's control filter on a simulated
// Tavra: the requests it sends, host control forced off at the broker, the
// rate, clock, latency, buffer and channel queries, the failures of the
// opening, and the faults only the kernel's fault plan can show.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include <ntstatus.h>
#include <platform/FaultPlan.h>

#include "AsioDeviceFixture.h"
#include "Layout/PackageLayout.h"
#include "PrivatePropertySets.h"
#include "Protocol/ParamIds.h"
#include "SystemServices/RegistryLayout.h"

namespace AsioTesting {
namespace {

using VN::RegistryLayout::kPackageGuid;

constexpr uint32_t kPort = 1;
constexpr uint32_t kDeviceSettings = 0x55A8C0F3;
constexpr uint32_t kDirectStreaming = 0xEC564D60;
constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;

template <typename Value>
std::vector<uint8_t> BytesOf(const Value &value) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
  return {bytes, bytes + sizeof value};
}

using Counts = std::pair<LONG, LONG>;

Counts ChannelCounts(IASIO *driver) {
  LONG inputs = -1, outputs = -1;
  EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  return {inputs, outputs};
}

using AsioDeviceTest = AsioDeviceFixture;

// The probe's handle reads the session state and closes; the entry's handle
// then carries the opening's requests in order, and the broker hears host
// control forced off (-250, then -251: both notify the low-latency state).
TEST_F(AsioDeviceTest, OpeningOneDeviceSendsItsRequestsAndForcesHostControlOff) {
  Arrive(kPort);
  ASSERT_NO_FATAL_FAILURE(JoinBroker());
  const auto filesBefore = machine().DeviceCounts();
  IASIO *driver = Create(kPackageGuid);
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->init(nullptr), ASIOTrue);
  EXPECT_EQ(ErrorText(driver), kNoHardware);

  std::vector<KsRequestLine> requests = KsRequests(GetCurrentProcessId());
  ASSERT_GE(requests.size(), 2u);
  const std::string probe = requests[0].file, entry = requests[1].file;
  EXPECT_NE(probe, entry);
  std::vector<KsRequestLine> expected = {
      {0, probe, kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING, kGet},
      {0, entry, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS, kGet},
      {0, entry, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, kGet},
      {0, entry, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, kGet},
      {0, entry, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, kSet},
      {0, entry, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, kGet},
      {0, entry, kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, kSet},
      {0, entry, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_DEVICE_INFO, kGet},
      {0, entry, kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, kGet},
      {0, entry, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, kSet},
  };
  for (KsRequestLine &line : requests) line.processId = 0;
  EXPECT_EQ(requests, expected);
  EXPECT_NE(machine().FlightRecorder().find("close "), std::string::npos);

  ASSERT_TRUE(m_pipe.WaitForId(ParamIdLLMEnabled, 2));
  for (const auto &n : m_pipe.TakeNotifications()) {
    if (n.id == ParamIdLLMEnabled) {
      EXPECT_FALSE(n.value.GetBool());
    }
  }

  EXPECT_EQ(driver->getDriverVersion(), 5125);
  Release(driver);
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == filesBefore->files; }));
  // Both caches were false: the release sent neither parameter.
  VN::VariantEx record;
  ASSERT_TRUE(m_pipe.Get(ParamIdAttachSync, record));
  ASSERT_TRUE(m_pipe.WaitForId(ParamIdAttachSync));
  for (const auto &n : m_pipe.TakeNotifications()) EXPECT_NE(n.id, ParamIdLLMEnabled);
  EXPECT_EQ(GetModuleHandleW((std::u16string(kPackageFolder) + u"\\Lowlat.dll").c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleW((std::u16string(kPackageFolder) + u"\\Parmlink.dll").c_str()), nullptr);
}

// Rates go to every open device as whole hertz; the latencies and buffer
// limits follow the rate.
TEST_F(AsioDeviceTest, RatesLatenciesAndBufferSizes) {
  Arrive(kPort);
  const long threads = Threads();
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->canSampleRate(48000.9), ASE_OK);
  EXPECT_EQ(driver->canSampleRate(22050), ASE_NoClock);
  EXPECT_EQ(driver->canSampleRate(-1), ASE_NoClock);
  struct Case {
    double rate;
    LONG latency;
    LONG minimum, granularity;
  } cases[] = {{48000, 643, 64, 32}, {96000, 744, 128, 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(driver->setSampleRate(c.rate), ASE_OK);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, c.rate);
    LONG input = 0, output = 0;
    EXPECT_EQ(driver->getLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, c.latency);
    EXPECT_EQ(output, c.latency);
    LONG sizes[4] = {};
    EXPECT_EQ(driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
    EXPECT_EQ(sizes[0], c.minimum);
    EXPECT_EQ(sizes[1], 4096);
    EXPECT_EQ(sizes[2], 512);
    EXPECT_EQ(sizes[3], c.granularity);
  }
  Release(driver);
  // The driver's threads ended with it, and the broker it started left once
  // its only client had gone.
  EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == threads; }));
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == 0; }));
}

TEST_F(AsioDeviceTest, ClockSourcesAndTheirSelection) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  ASIOClockSource clocks[3] = {};
  LONG count = 2;
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(clocks[0].name, "Internal");
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_STREQ(clocks[1].name, "AES/EBU");
  EXPECT_EQ(clocks[2].name[0], '\0') << "no room for the third";
  count = 3;
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_STREQ(clocks[2].name, "S/PDIF");

  // The current source as the device reports it.
  auto current = [&] {
    LONG all = 3;
    EXPECT_EQ(driver->getClockSources(clocks, &all), ASE_OK);
    for (const ASIOClockSource &clock : clocks)
      if (clock.isCurrentSource) return std::string(clock.name);
    return std::string();
  };
  const size_t sent = KsRequests(GetCurrentProcessId()).size();
  EXPECT_EQ(driver->setClockSource(3), ASE_NotPresent);
  EXPECT_EQ(KsRequests(GetCurrentProcessId()).size(), sent) << "an index beyond the list sends nothing";
  EXPECT_EQ(driver->setClockSource(1), ASE_OK);
  EXPECT_EQ(current(), "AES/EBU");
  EXPECT_EQ(driver->setClockSource(1), ASE_NotPresent) << "the kernel refuses the source in force";
  EXPECT_EQ(current(), "AES/EBU");
  EXPECT_EQ(driver->setClockSource(0), ASE_OK);
  EXPECT_EQ(current(), "Internal");
  EXPECT_EQ(driver->setClockSource(0), ASE_OK) << "a refused index 0 is accepted";
  EXPECT_EQ(current(), "Internal");
  Release(driver);
}

TEST_F(AsioDeviceTest, ChannelsAndTheirNames) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  EXPECT_EQ(ChannelCounts(driver), Counts(8, 6));
  for (auto [channel, input] : {std::pair{-1L, ASIOTrue}, {8L, ASIOTrue}, {6L, ASIOFalse}, {-1L, ASIOFalse}}) {
    ASIOChannelInfo info{};
    info.channel = channel;
    info.isInput = input;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_InvalidParameter) << channel << " " << input;
  }
  ASIOChannelInfo info{};
  info.channel = 4;
  info.isInput = ASIOTrue;
  ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTInt32LSB);
  EXPECT_EQ(info.isActive, ASIOFalse);
  EXPECT_STREQ(info.name, "Digital In L");
  EXPECT_EQ(info.channelGroup, 1);
  Release(driver);
}

// Openings that fail leave init refusing, show no box and keep no handle.
TEST_F(AsioDeviceTest, OpeningFailsWithoutAMessageBox) {
  enum class Setup { NoInstance, PathNamesNoInterface, SessionRunning };
  for (Setup setup : {Setup::NoInstance, Setup::PathNamesNoInterface, Setup::SessionRunning}) {
    SCOPED_TRACE(static_cast<int>(setup));
    if (setup == Setup::PathNamesNoInterface) {
      WriteDeviceInstance(BrokerTesting::kDeviceIdText, u"\\\\?\\usb#vid_3f8c&pid_d7c3#none#{x}\\gone");
    } else if (setup == Setup::SessionRunning) {
      Arrive(kPort);
      ULONG running = 1;
      ASSERT_EQ(machine().PlanPropertyFaults({PropertyFault(KSPROPSETID_DirectStreaming,
                                                            KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING, kGet, 0, 1,
                                                            STATUS_SUCCESS, BytesOf(running))}),
                0u);
    }
    const uint32_t files = machine().DeviceCounts()->files;
    IASIO *driver = Create(kPackageGuid);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    EXPECT_EQ(ErrorText(driver), kNoHardware);
    // A handle with a request ring is closed on a worker of the daemon once
    // the ring lets go of its file, after CloseHandle has returned.
    EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == files; }));
    Release(driver);
  }
  EXPECT_TRUE(machine().MessageBoxes().empty());
}

// A device that refuses the rate (or, for the workstation's build, the
// client flag) at opening: one box, init refuses, and the handle the
// opening left is closed with the object.
TEST_F(AsioDeviceTest, ARefusalAtOpeningShowsOneBox) {
  struct Case {
    const GUID *classId;
    ULONG id;
    const char16_t *caption;
    const char16_t *text;
  } cases[] = {
      {&kPackageGuid, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, u"Vantor ASIO driver",
       u"The ASIO sample rate is not supported by one of the interfaces!\nPlease check your sync settings in the "
       u"Control Panel."},
      {&VN::RegistryLayout::kHostlatClassId, KSPROPERTY_DEVICESETTINGS_CLIENT_FLAG, u"Cadenz driver",
       u"The sample rate is not supported by one of the interfaces!\nPlease check your sync settings in the Control "
       u"Panel."},
  };
  Arrive(kPort);
  const uint32_t files = machine().DeviceCounts()->files;
  size_t boxes = 0;
  for (const Case &c : cases) {
    if (kIs64 && c.classId != &kPackageGuid) continue;
    ASSERT_EQ(machine().PlanPropertyFaults(
                  {PropertyFault(KSPROPSETID_DeviceSettings, c.id, kSet, 0, 1, STATUS_UNSUCCESSFUL)}),
              0u);
    IASIO *driver = Create(*c.classId);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    auto shown = machine().MessageBoxes();
    EXPECT_EQ(shown.size(), ++boxes);
    if (!shown.empty()) {
      EXPECT_EQ(shown.back().caption, c.caption);
      EXPECT_EQ(shown.back().text, c.text);
      EXPECT_EQ(shown.back().owner, 0u);
      EXPECT_EQ(shown.back().flags, static_cast<uint32_t>(MB_OK));
    }
    Release(driver);
    EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files == files; }));
  }
}

// Faults the real driver cannot be made to show, from the kernel's plan.
// Each read fails until the plan is cleared: the device's broker, which
// the fixture runs, may read the same properties meanwhile, and a fault
// for one request only could go to it.
TEST_F(AsioDeviceTest, FailedReadsKeepTheHostsValues) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  ASSERT_EQ(machine().PlanPropertyFaults({
                PropertyFault(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_VERSIONS, kGet, 0, 0,
                              STATUS_UNSUCCESSFUL),
                PropertyFault(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_LATENCIES, kGet, 0, 0,
                              STATUS_UNSUCCESSFUL),
                PropertyFault(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, kGet, 0, 0,
                              STATUS_UNSUCCESSFUL),
                PropertyFault(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, kGet, 0, 0,
                              STATUS_UNSUCCESSFUL),
                PropertyFault(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS, kGet, 0, 0,
                              STATUS_UNSUCCESSFUL),
            }),
            0u);
  EXPECT_EQ(driver->getDriverVersion(), 0);
  LONG input = -7, output = -8;
  EXPECT_EQ(driver->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ(input, -7);
  EXPECT_EQ(output, -8);
  LONG sizes[4] = {-1, -2, -3, -4};
  EXPECT_EQ(driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
  EXPECT_EQ(std::vector<LONG>(sizes, sizes + 4), std::vector<LONG>({-1, -2, -3, -4}));
  ASIOClockSource clocks[2] = {};
  LONG count = 2;
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, 0);
  EXPECT_EQ(clocks[0].associatedChannel, -1);
  EXPECT_EQ(clocks[0].associatedGroup, -1);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_STREQ(clocks[0].name, "See Control Panel");
  ASIOSampleRate rate = 12345;
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_HWMalfunction) << "the reads are bounded";
  EXPECT_EQ(rate, 12345);
  ASSERT_EQ(machine().PlanPropertyFaults({}), 0u);
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
  Release(driver);
}

// Names of 32 characters, as the kernel may hold them, reach the host cut
// to 31 and terminated inside its 32 bytes.
TEST_F(AsioDeviceTest, LongNamesAreCutInsideTheHostsField) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  ChannelName channel{};
  for (int i = 0; i < 32; ++i) channel.name[i] = u'A' + static_cast<char16_t>(i % 26);
  channel.group = 3;
  DirectClockSourceList list{};
  list.count = 1;
  list.entries[0].selected = 1;
  std::memset(list.entries[0].name, 'C', sizeof list.entries[0].name);
  ASSERT_EQ(machine().PlanPropertyFaults({
                PropertyFault(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, kGet, 0, 0,
                              STATUS_SUCCESS, BytesOf(channel)),
                // For every request: the broker may read the list too.
                PropertyFault(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, kGet, 0, 0,
                              STATUS_SUCCESS, BytesOf(list)),
            }),
            0u);
  struct {
    ASIOChannelInfo info{};
    char after[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  } held;
  held.info.isInput = ASIOTrue;
  ASSERT_EQ(driver->getChannelInfo(&held.info), ASE_OK);
  EXPECT_EQ(std::string(held.info.name), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE");
  EXPECT_EQ(held.info.channelGroup, 3);
  EXPECT_EQ(held.after[0], 1);
  ASIOClockSource clocks[1] = {};
  LONG count = 1;
  ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(std::string(clocks[0].name), std::string(31, 'C'));
  ASSERT_EQ(machine().PlanPropertyFaults({}), 0u);
  Release(driver);
}

std::string ChannelNameOf(IASIO *driver, LONG channel, ASIOBool input) {
  ASIOChannelInfo info{};
  info.channel = channel;
  info.isInput = input;
  return driver->getChannelInfo(&info) == ASE_OK ? info.name : "(refused)";
}

// Entries are filled in the client library's order and the global channels
// follow them; the fifth id is ignored.
TEST_F(AsioDeviceTest, SeveralDevicesFillTheEntriesInOrder) {
  Arrive(1, DeviceIdText(u'0'));
  Arrive(2, DeviceIdText(u'1'));
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  EXPECT_EQ(ChannelCounts(driver), Counts(16, 12));
  for (auto [channel, input] : {std::pair{0L, ASIOTrue}, {4L, ASIOTrue}, {0L, ASIOFalse}, {5L, ASIOFalse}}) {
    const LONG second = channel + (input ? 8 : 6);
    EXPECT_EQ(ChannelNameOf(driver, second, input), ChannelNameOf(driver, channel, input)) << second;
  }
  EXPECT_EQ(ChannelNameOf(driver, 16, ASIOTrue), "(refused)");
  // A rate change: the check on every device, the master's stream stopped,
  // then the rate on every device in entry order.
  EXPECT_EQ(driver->setSampleRate(48000.9), ASE_OK);
  std::vector<KsRequestLine> change = KsRequests(GetCurrentProcessId());
  ASSERT_GE(change.size(), 5u);
  change.erase(change.begin(), change.end() - 5);
  const std::string first = change[0].file, second = change[1].file;
  EXPECT_NE(first, second);
  const std::vector<KsRequestLine> expected = {
      {change[0].processId, first, kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, kSet},
      {change[0].processId, second, kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, kSet},
      {change[0].processId, first, kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP, kSet},
      {change[0].processId, first, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, kSet},
      {change[0].processId, second, kDeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, kSet},
  };
  EXPECT_EQ(change, expected);
  ASIOSampleRate rate = 0;
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000) << "whole hertz";
  Release(driver);

  // Five ids naming one Tavra: four entries.
  const std::u16string path = Arrive(3, DeviceIdText(u'2'));
  for (char16_t last : {u'0', u'1', u'2', u'3', u'4'}) WriteDeviceInstance(DeviceIdText(last), path);
  driver = CreateInitialised();
  ASSERT_TRUE(driver);
  EXPECT_EQ(ChannelCounts(driver), Counts(32, 24));
  Release(driver);
}

// Entry 0 fails to open (its path's second open: the probe's was the
// first), entries 1 and 2 open: the last one opened is the master, and the
// single-device queries go to its handle.
TEST_F(AsioDeviceTest, TheLastEntryOpenedIsTheMasterWhenEntryZeroFails) {
  const std::u16string first = Arrive(1, DeviceIdText(u'0'));
  Arrive(2, DeviceIdText(u'1'));
  Arrive(3, DeviceIdText(u'2'));
  platform::FailCall("CreateFileA", ERROR_ACCESS_DENIED, first, 1, 1);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  EXPECT_EQ(ChannelCounts(driver), Counts(16, 12));
  EXPECT_EQ(driver->getDriverVersion(), 5125);
  std::vector<std::string> rateSets;
  std::string versions;
  for (const KsRequestLine &line : KsRequests(GetCurrentProcessId())) {
    if (line.setData1 == kDeviceSettings && line.id == KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE && line.flags == kSet)
      rateSets.push_back(line.file);
    if (line.setData1 == kDeviceSettings && line.id == KSPROPERTY_DEVICESETTINGS_VERSIONS) versions = line.file;
  }
  ASSERT_EQ(rateSets.size(), 2u) << "entries 1 and 2, in order";
  EXPECT_NE(rateSets[0], rateSets[1]);
  EXPECT_EQ(versions, rateSets[1]);
  Release(driver);
  platform::ClearFaults();
}

// A device stop or removal closes the devices, before init or after it: the
// device calls then answer ASE_HWMalfunction, also after another init.
TEST_F(AsioDeviceTest, AnUnplugClosesTheDevices) {
  for (bool initFirst : {false, true}) {
    SCOPED_TRACE(initFirst);
    Arrive(kPort);
    IASIO *driver = Create(kPackageGuid);
    ASSERT_TRUE(driver);
    if (initFirst) {
      ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    }
    ASIOSampleRate rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
    LONG input = 0, output = 0;
    EXPECT_TRUE(machine::WaitUntil([&] { return driver->getLatencies(&input, &output) == ASE_HWMalfunction; }));
    const std::vector<KsRequestLine> requests = KsRequests(GetCurrentProcessId());
    ASSERT_FALSE(requests.empty());
    const std::string entry = requests.back().file;
    EXPECT_TRUE(machine::WaitUntil([&] {
      std::istringstream dump(machine().FlightRecorder());
      for (std::string line; std::getline(dump, line);)
        if (line.find(" close ") != std::string::npos && line.ends_with(" " + entry)) return true;
      return false;
    })) << "the device-event thread closed the entry's handle";
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    LONG sizes[4] = {};
    EXPECT_EQ(driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_HWMalfunction);
    EXPECT_EQ(driver->getLatencies(&input, &output), ASE_HWMalfunction);
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_HWMalfunction);
    const size_t sent = KsRequests(GetCurrentProcessId()).size();
    EXPECT_EQ(driver->canSampleRate(48000), ASE_NoClock);
    EXPECT_EQ(driver->setSampleRate(48000), ASE_NoClock);
    EXPECT_EQ(KsRequests(GetCurrentProcessId()).size(), sent) << "nothing sent without an open device";
    Release(driver);
  }
  EXPECT_TRUE(machine().MessageBoxes().empty());
}

// The device-event thread closes the handles while a host thread queries:
// every query either reaches an open handle or answers ASE_HWMalfunction,
// and nothing reaches the entry's file after its close.
TEST_F(AsioDeviceTest, AnUnplugWhileTheHostQueriesUsesNoClosedHandle) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  std::atomic<bool> stop{false};
  std::atomic<int> malfunctions{0};
  std::thread host([&] {
    while (!stop) {
      LONG input = 0, output = 0;
      ASIOSampleRate rate = 0;
      if (driver->getLatencies(&input, &output) == ASE_HWMalfunction &&
          driver->getSampleRate(&rate) == ASE_HWMalfunction)
        ++malfunctions;
    }
  });
  ASSERT_TRUE(machine::WaitUntil([&] { return KsRequests(GetCurrentProcessId()).size() > 20; }));
  const std::string entry = KsRequests(GetCurrentProcessId()).back().file;
  EXPECT_TRUE(machine().UnplugTavra(kPort).Succeeded());
  EXPECT_TRUE(machine::WaitUntil([&] { return malfunctions > 0; }));
  stop = true;
  host.join();
  // The driver's device thread closes the handle once it hears of the
  // removal, which may come after the host's first refused query.
  auto isClose = [&](const std::string &line) {
    return line.find(" close ") != std::string::npos && line.ends_with(" " + entry);
  };
  std::string recorded;
  EXPECT_TRUE(machine::WaitUntil([&] {
    recorded = machine().FlightRecorder();
    std::istringstream lines(recorded);
    for (std::string line; std::getline(lines, line);)
      if (isClose(line)) return true;
    return false;
  })) << "the driver never closed its handle";
  std::istringstream dump(recorded);
  bool closed = false;
  for (std::string line; std::getline(dump, line);) {
    if (isClose(line)) closed = true;
    if (closed) {
      EXPECT_EQ(line.find("on " + entry + ":"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(closed);
  Release(driver);
}

// A device adds at most 64 channels per direction and the tables stop at
// 80 (a device info of 100 channels each way from the kernel's plan).
TEST_F(AsioDeviceTest, ChannelsBeyondTheTablesAreLeftOut) {
  Arrive(1, DeviceIdText(u'0'));
  Arrive(2, DeviceIdText(u'1'));
  DeviceInfo info{};
  info.inputChannelCount = info.outputChannelCount = 100;
  ASSERT_EQ(machine().PlanPropertyFaults({PropertyFault(KSPROPSETID_DeviceSettings,
                                                        KSPROPERTY_DEVICESETTINGS_DEVICE_INFO, kGet, 0, 0,
                                                        STATUS_SUCCESS, BytesOf(info))}),
            0u);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  EXPECT_EQ(ChannelCounts(driver), Counts(80, 80));
  EXPECT_EQ(ChannelNameOf(driver, 79, ASIOTrue), "") << "device 1's channel 15: the kernel has no name for it";
  EXPECT_EQ(ChannelNameOf(driver, 80, ASIOFalse), "(refused)");
  Release(driver);
  ASSERT_EQ(machine().PlanPropertyFaults({}), 0u);
}

// The second of two devices refuses the rate: ASE_NoClock, and the first
// device (the master) has switched.
TEST_F(AsioDeviceTest, ARateRefusedByTheSecondDeviceStillSwitchesTheFirst) {
  Arrive(1, DeviceIdText(u'0'));
  Arrive(2, DeviceIdText(u'1'));
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  ASSERT_EQ(driver->setSampleRate(96000), ASE_OK);
  ASSERT_EQ(machine().PlanPropertyFaults({PropertyFault(KSPROPSETID_DeviceSettings,
                                                        KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, kSet, 1, 1,
                                                        STATUS_UNSUCCESSFUL)}),
            0u);
  EXPECT_EQ(driver->setSampleRate(48000), ASE_NoClock);
  ASIOSampleRate rate = 0;
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000);
  Release(driver);
}

// controlPanel brings a running panel's window up and starts nothing; else
// it starts the registered panel, its path quoted (a program planted at
// C:\Program.exe never runs); without a registered panel nothing starts.
TEST_F(AsioDeviceTest, ControlPanelBringsUpTheRunningPanelOrStartsTheRegisteredOne) {
  const std::u16string panelPath = std::u16string(kPackageFolder) + u"\\" + Setupor::kControlPanelFileName;
  InstallProgram("CommandLineProbe", panelPath);
  InstallProgram("CommandLineProbe", u"C:\\Program.exe");
  InstallProgram("WindowProbe", u"C:\\Tools\\WindowProbe.exe");
  const std::string launches = root() + "/Logs/launches.log";
  auto starts = [&] {
    std::string log = ReadHostFile(launches);
    size_t count = 0;
    for (size_t at = log.find("start "); at != std::string::npos; at = log.find("start ", at + 1)) ++count;
    return count;
  };

  IASIO *driver = Create(kPackageGuid);
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  const std::string started = "(parent " + std::to_string(GetCurrentProcessId()) + ", show 1): \"" +
                              VN::StringW(panelPath.c_str()).ToNarrow().GetChars() + "\"\n";
  EXPECT_NE(ReadHostFile(launches).find(started), std::string::npos) << ReadHostFile(launches);
  EXPECT_EQ(ReadHostFile(launches).find("C:\\Program.exe"), std::string::npos);

  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"AsioPanelReady");
  PROCESS_INFORMATION panel = Start(u"\"C:\\Tools\\WindowProbe.exe\" serve AsioPanelReady");
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  HWND window = FindWindowW(u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel", nullptr);
  ASSERT_NE(window, nullptr);
  auto flags = [&] {
    for (const machine::WindowEntry &entry : machine().Windows())
      if (entry.hwnd == reinterpret_cast<uintptr_t>(window)) return entry.flags;
    return 0u;
  };
  ShowWindow(window, SW_HIDE);
  ASSERT_TRUE(machine::WaitUntil([&] { return (flags() & machine::kWindowVisible) == 0; }));
  const size_t before = starts();
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_TRUE(machine::WaitUntil([&] {
    return (flags() & (machine::kWindowVisible | machine::kWindowForeground)) ==
           (machine::kWindowVisible | machine::kWindowForeground);
  }));
  EXPECT_EQ(starts(), before);
  TerminateProcess(panel.hProcess, 0);
  Finish(panel);
  CloseHandle(ready);
  Release(driver);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, VN::RegistryLayout::kDriverKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, VN::RegistryLayout::kControlPanelAppValue), ERROR_SUCCESS);
  RegCloseKey(key);
  driver = Create(kPackageGuid);
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_EQ(starts(), before);
  Release(driver);
}

}  // namespace
}  // namespace AsioTesting
