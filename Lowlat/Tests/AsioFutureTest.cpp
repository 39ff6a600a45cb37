// The ASIO driver's `future` selectors on a real driver and a simulated
// Tavra: the published ones, the workstation host's private ones (error
// counter, clock state, option word, channel names), host control and
// input monitoring reaching one or two devices through the real brokers, and
// the low-latency switch's work-queue job held inside a client-library
// double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <platform/FaultPlan.h>

#include "AsioDeviceFixture.h"
#include "HoldingParmlink.h"
#include "Protocol/ParamIds.h"
#include "SystemServices/IdBytesHex.h"
#include "SystemServices/RegistryLayout.h"

namespace AsioTesting {
namespace {

constexpr uint32_t kPort = 1;

constexpr LONG Selector(const char (&code)[5]) {
  return static_cast<LONG>((static_cast<ULONG>(code[0]) << 24) | (static_cast<ULONG>(code[1]) << 16) |
                           (static_cast<ULONG>(code[2]) << 8) | static_cast<ULONG>(code[3]));
}

// The 'Cz08' block.
struct ChannelNameRequest {
  LONG channel;
  ASIOBool isInput;
  char *buffer;
  ULONG size;
};

// The 'Gd01' block: gains linear, 8192 is 0 dB.
struct GainsRequest {
  ULONG input;
  USHORT right;
  USHORT left;
};

// A monitor-gain request the device received (to the gain unit, one per
// input): its wValue and the two gain words (256 per dB, 0x8000 silent).
struct GainRequest {
  uint16_t wValue, first, second;
  bool operator==(const GainRequest &) const = default;
};

void PrintTo(const GainRequest &r, std::ostream *out) {
  *out << std::hex << "{0x" << r.wValue << ", 0x" << r.first << ", 0x" << r.second << "}";
}

uint16_t WordAt(const uint8_t *bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

std::vector<machine::TavraControlRecord> ControlLog(machine::Machine &machine, uint32_t port) {
  return machine.TavraControlLog(port).value_or(std::vector<machine::TavraControlRecord>{});
}

// Oldest first.
std::vector<GainRequest> MonitorGainRequests(machine::Machine &machine, uint32_t port) {
  std::vector<GainRequest> requests;
  for (const machine::TavraControlRecord &record : ControlLog(machine, port))
    if (WordAt(record.setup + 4) == 0x4001 && record.setup[3] == 0x01)
      requests.push_back({WordAt(record.setup + 2), WordAt(record.data), WordAt(record.data + 2)});
  return requests;
}

// The monitor modes written to the device, oldest first: 0 host control
// with the low-latency monitor off, 1 with it on, 2 released.
std::vector<uint8_t> MonitorModes(machine::Machine &machine, uint32_t port) {
  std::vector<uint8_t> modes;
  for (const machine::TavraControlRecord &record : ControlLog(machine, port))
    if (record.setup[0] == 0x21 && record.setup[1] == 0x03 && WordAt(record.setup + 4) == 0x2001)
      modes.push_back(record.data[0]);
  return modes;
}

// A host that only takes buffers: nothing here streams.
void IgnoreSwitch(LONG, ASIOBool) {}
void IgnoreRateChange(ASIOSampleRate) {}
LONG AnswerNoMessage(LONG, LONG, void *, double *) { return 0; }
ASIOTime *IgnoreTimedSwitch(ASIOTime *, LONG, ASIOBool) { return nullptr; }
ASIOCallbacks g_quietHost = {IgnoreSwitch, IgnoreRateChange, AnswerNoMessage, IgnoreTimedSwitch};

// Waits (bounded) until a notification on the pipe says host control is
// enabled; the notifications before it are taken.
bool HostControlEnabledReaches(BrokerTesting::BrokerPipeClient &pipe) {
  bool enabled = false;
  return machine::WaitUntil([&] {
    for (const auto &n : pipe.TakeNotifications())
      if (n.id == ParamIdLLMEnabled) enabled = n.value.GetBool();
    return enabled;
  });
}

using AsioFutureTest = AsioDeviceFixture;

TEST_F(AsioFutureTest, SelectorsAnswerAsPublishedAndThePrivateOnesKeepTheirValues) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  ASSERT_EQ(driver->setSampleRate(48000), ASE_OK);
  const struct {
    LONG selector;
    ASIOError result;
  } plain[] = {{kAsioEnableTimeCodeRead, ASE_SUCCESS}, {kAsioDisableTimeCodeRead, ASE_SUCCESS},
               {kAsioCanInputMonitor, ASE_SUCCESS},    {kAsioCanTimeInfo, ASE_SUCCESS},
               {kAsioCanTimeCode, ASE_SUCCESS},        {kAsioTransport, ASE_NotPresent},
               {kAsioSetInputGain, ASE_NotPresent},    {kAsioGetInputMeter, ASE_NotPresent},
               {kAsioSetOutputGain, ASE_NotPresent},   {kAsioGetOutputMeter, ASE_NotPresent},
               {Selector("Zz99"), ASE_NotPresent},     {Selector("Cz02"), ASE_SUCCESS},
               {Selector("Cz03"), ASE_InvalidParameter}, {Selector("Cz04"), ASE_InvalidParameter},
               {Selector("Cz07"), ASE_InvalidParameter}, {Selector("Ob03"), ASE_SUCCESS}};
  for (auto c : plain) EXPECT_EQ(driver->future(c.selector, nullptr), c.result) << std::hex << c.selector;

  LONG option = 7;
  EXPECT_EQ(driver->future(Selector("Cz05"), &option), ASE_SUCCESS);
  option = 0;
  EXPECT_EQ(driver->future(Selector("Cz06"), &option), ASE_SUCCESS);
  EXPECT_EQ(option, 7);
  ULONG errors = 99;
  EXPECT_EQ(driver->future(Selector("Ob01"), &errors), ASE_SUCCESS);
  EXPECT_EQ(errors, 0u);
  ULONG clock[4] = {};
  EXPECT_EQ(driver->future(Selector("Ob02"), clock), ASE_SUCCESS);
  EXPECT_EQ(std::vector<ULONG>(clock, clock + 4), (std::vector<ULONG>{48000, 48000, 0, 1}));
  Release(driver);
}

// 'Cz08': the name with its terminator when it fits; else the size needed.
TEST_F(AsioFutureTest, ChannelNamesGoIntoTheHostsBuffer) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  const std::string name = "Digital In L";
  const ULONG needed = static_cast<ULONG>(name.size()) + 1;
  char buffer[64];
  const struct {
    const char *what;
    LONG channel;
    bool withBuffer;
    ULONG size;
    ASIOError result;
    ULONG sizeAfter;
  } cases[] = {
      {"room for the name", 4, true, needed, ASE_SUCCESS, needed},
      {"room but no buffer", 4, false, needed, ASE_InvalidParameter, needed},
      {"a buffer of size 0", 4, true, 0, ASE_InvalidParameter, 0},
      {"no buffer, size 0", 4, false, 0, ASE_NoMemory, needed},
      {"a buffer too small", 4, true, 5, ASE_NoMemory, needed},
      {"a channel getChannelInfo refuses", 8, true, needed, ASE_InvalidParameter, needed},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(buffer, 'x', sizeof buffer);
    ChannelNameRequest request{c.channel, ASIOTrue, c.withBuffer ? buffer : nullptr, c.size};
    EXPECT_EQ(driver->future(Selector("Cz08"), &request), c.result);
    EXPECT_EQ(request.size, c.sizeAfter);
    if (c.result == ASE_SUCCESS) {
      EXPECT_STREQ(buffer, name.c_str());
    } else {
      EXPECT_EQ(buffer[0], 'x');
    }
  }
  Release(driver);
}

// 'Cz09' passes the host-control enable to the broker (-251, which the
// broker answers with the enable's state) only when it differs from the
// driver's cache: on, on again and off reach the broker as on and off.
TEST_F(AsioFutureTest, HostControlEnableReachesTheBrokerWhenItChanges) {
  Arrive(kPort);
  ASSERT_NO_FATAL_FAILURE(JoinBroker());
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  ASSERT_TRUE(m_pipe.WaitForId(ParamIdLLMEnabled, 2)) << "the opening forces host control off";
  m_pipe.TakeNotifications();
  LONG on = 1, off = 0;
  EXPECT_EQ(driver->future(Selector("Cz09"), &on), ASE_SUCCESS);
  EXPECT_EQ(driver->future(Selector("Cz09"), &on), ASE_SUCCESS);
  EXPECT_EQ(driver->future(Selector("Cz09"), &off), ASE_SUCCESS);
  // The broker's notifications keep the order of the calls: once the off
  // has arrived, so has everything before it.
  std::vector<bool> states;
  EXPECT_TRUE(machine::WaitUntil([&] {
    for (const auto &n : m_pipe.TakeNotifications())
      if (n.id == ParamIdLLMEnabled) states.push_back(n.value.GetBool());
    return !states.empty() && !states.back();
  }));
  EXPECT_EQ(states, (std::vector<bool>{true, false}));
  Release(driver);
}

// A second driver object in the process leaves the first one's broker
// connection alone, whether it is released after its opening or its
// opening fails (its control filter does not open): the first object's
// host-control enable still reaches the broker.
TEST_F(AsioFutureTest, ASecondObjectLeavesTheFirstObjectsBroker) {
  Arrive(kPort);
  ASSERT_NO_FATAL_FAILURE(JoinBroker());
  const struct {
    const char *what;
    bool openingFails;
  } cases[] = {{"a second object released", false}, {"a second object whose opening fails", true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    IASIO *driver = CreateInitialised();
    ASSERT_TRUE(driver);
    ASSERT_TRUE(m_pipe.WaitForId(ParamIdLLMEnabled, 2)) << "the opening forces host control off";
    if (c.openingFails) platform::FailCall("CreateFileA", ERROR_ACCESS_DENIED);
    IASIO *second = Create(VN::RegistryLayout::kPackageGuid);
    platform::ClearFaults();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->init(nullptr), c.openingFails ? ASIOFalse : ASIOTrue);
    Release(second);
    m_pipe.TakeNotifications();
    LONG on = 1;
    EXPECT_EQ(driver->future(Selector("Cz09"), &on), ASE_SUCCESS);
    EXPECT_TRUE(HostControlEnabledReaches(m_pipe)) << "the first object's enable reached its broker";
    Release(driver);
    m_pipe.TakeNotifications();
  }
}

// With two Tavras every entry's broker hears the host-control enable, and
// a gain request goes to the device of the input's entry, for that
// device's own input: before any buffers the host's inputs are the global
// channels; after buffers on inputs 8 and 9 the host's input 1 is the
// second device's input 1.
TEST_F(AsioFutureTest, HostControlReachesEachDeviceOfSeveral) {
  const std::u16string ids[] = {DeviceIdText(u'0'), DeviceIdText(u'1')};
  Arrive(1, ids[0]);
  Arrive(2, ids[1]);
  BrokerTesting::BrokerPipeClient second;
  ASSERT_NO_FATAL_FAILURE(JoinBroker(m_pipe, ids[0]));
  ASSERT_NO_FATAL_FAILURE(JoinBroker(second, ids[1]));
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  BrokerTesting::BrokerPipeClient *pipes[] = {&m_pipe, &second};
  for (BrokerTesting::BrokerPipeClient *pipe : pipes) {
    ASSERT_TRUE(pipe->WaitForId(ParamIdLLMEnabled, 2)) << "the opening forces host control off";
    pipe->TakeNotifications();
  }
  LONG on = 1;
  EXPECT_EQ(driver->future(Selector("Cz09"), &on), ASE_SUCCESS);
  for (BrokerTesting::BrokerPipeClient *pipe : pipes)
    EXPECT_TRUE(HostControlEnabledReaches(*pipe)) << "entry " << (pipe == &second);

  // An input past the host's 16 is refused before anything is sent (the
  // first case below sees the second device's log from here on).
  for (uint32_t port : {1u, 2u}) machine().ControlTavra(port, machine::TavraAction::ClearControlLog);
  for (ULONG outside : {16ul, 0xFFFFFFFFul}) {
    GainsRequest refused{outside, 8192, 8192};
    EXPECT_EQ(driver->future(Selector("Gd01"), &refused), ASE_InvalidParameter) << outside;
  }
  const struct {
    const char *what;
    bool buffersOn8And9;
    ULONG input;
  } cases[] = {{"no buffers: input 9", false, 9}, {"buffers on inputs 8 and 9: input 1", true, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    ASIOBufferInfo buffers[] = {{ASIOTrue, 8, {}}, {ASIOTrue, 9, {}}};
    if (c.buffersOn8And9) {
      ASSERT_EQ(driver->createBuffers(buffers, 2, 256, &g_quietHost), ASE_OK);
      for (uint32_t port : {1u, 2u}) machine().ControlTavra(port, machine::TavraAction::ClearControlLog);
    }
    GainsRequest unity{c.input, 8192, 8192};
    EXPECT_EQ(driver->future(Selector("Gd01"), &unity), ASE_SUCCESS);
    EXPECT_TRUE(machine::WaitUntil([&] { return !MonitorGainRequests(machine(), 2).empty(); }));
    EXPECT_EQ(MonitorGainRequests(machine(), 2), (std::vector<GainRequest>{{0x012D, 0, 0}}))
        << "0 dB on the second device's input 1, and nothing for the refused inputs";
    EXPECT_EQ(MonitorGainRequests(machine(), 1), std::vector<GainRequest>{});
  }
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  Release(driver);
}

// Input monitoring reaches the device through the broker: host control on
// (monitor mode 0), the low-latency monitor on (mode 1), then a gain request
// for that input; inputs outside the host's range and negative gains or
// pans are refused before anything is sent.
TEST_F(AsioFutureTest, InputMonitoringReachesTheDevice) {
  Arrive(kPort);
  ASSERT_NO_FATAL_FAILURE(JoinBroker());
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  auto gainRequests = [&] { return MonitorGainRequests(machine(), kPort); };
  machine().ControlTavra(kPort, machine::TavraAction::ClearControlLog);
  const ASIOInputMonitor refused[] = {{-2, 0, 1 << 29, ASIOTrue, 0},
                                      {8, 0, 1 << 29, ASIOTrue, 0},
                                      {0, 0, -1, ASIOTrue, 0},
                                      {0, 0, 1 << 29, ASIOTrue, -5}};
  for (ASIOInputMonitor monitor : refused)
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_InvalidParameter) << monitor.input;
  // Centred at 0 dB: -3.0103 dB each side.
  ASIOInputMonitor centre{0, 0, 1 << 29, ASIOTrue, (1 << 30) - 1};
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, &centre), ASE_SUCCESS);
  EXPECT_TRUE(machine::WaitUntil([&] { return !gainRequests().empty(); }));
  EXPECT_EQ(gainRequests(), (std::vector<GainRequest>{{0x0127, 0xFCFE, 0xFCFE}}));
  // Before them the opening's "released" (2) may still have arrived after
  // the log was cleared.
  const std::vector<uint8_t> modes = MonitorModes(machine(), kPort);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(std::vector<uint8_t>(modes.end() - 2, modes.end()), (std::vector<uint8_t>{0, 1}));
  machine().ControlTavra(kPort, machine::TavraAction::ClearControlLog);
  ASIOInputMonitor all{-1, 0, 1 << 29, ASIOFalse, 0};
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, &all), ASE_SUCCESS);
  EXPECT_TRUE(machine::WaitUntil([&] { return gainRequests().size() == 8; })) << gainRequests().size();
  std::vector<GainRequest> silent;
  for (uint16_t input = 0; input < 8; ++input) silent.push_back({static_cast<uint16_t>(0x0127 + 6 * input), 0x8000, 0x8000});
  EXPECT_EQ(gainRequests(), silent) << "every input, -200 dB";
  EXPECT_EQ(MonitorModes(machine(), kPort), std::vector<uint8_t>{}) << "the switches were on already";
  Release(driver);
}

// The client library is the holding double (HoldingParmlink.h), listing
// the plugged Tavra: a test decides when the driver's work-queue job that
// sends the low-latency switch returns.
class AsioLowLatencyQueueTest : public AsioDeviceFixture {
 protected:
  void SetUp() override {
    AsioDeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    const std::u16string path = std::u16string(kPackageFolder) + u"\\Parmlink.dll";
    InstallProgram("HoldingParmlink.dll", path);
    m_double = LoadLibraryW(path.c_str());
    ASSERT_TRUE(m_double);
    Bind(HoldingParmlink::kList, m_list);
    Bind(HoldingParmlink::kHoldNext, m_holdNext);
    Bind(HoldingParmlink::kHolding, m_holding);
    Bind(HoldingParmlink::kRelease, m_release);
    Bind(HoldingParmlink::kSwitches, m_switches);
    ASSERT_FALSE(HasFatalFailure());
    m_list(&m_device, 1);
  }
  void TearDown() override {
    if (m_release) m_release();
    if (m_double) FreeLibrary(m_double);
    AsioDeviceFixture::TearDown();
  }
  template <class F>
  void Bind(const char *name, F &out) {
    out = reinterpret_cast<F>(GetProcAddress(m_double, name));
    ASSERT_TRUE(out) << name;
  }
  // The fixture's device id: the type's and the instance's 16 bytes.
  static ZADI_DeviceID FixtureDevice() {
    using namespace VN::RegistryLayout;
    const VN::StringW text(BrokerTesting::kDeviceIdText);
    const int prefix = static_cast<int>(std::char_traits<char16_t>::length(kDeviceIdTextPrefix));
    ZADI_DeviceID device{};
    ParseIdBytesHex(text.Mid(prefix, kIdHexDigits), std::span<BYTE, kIdBytes>(device.bytes, kIdBytes));
    ParseIdBytesHex(text.Mid(prefix + kIdHexDigits, kIdHexDigits),
                    std::span<BYTE, kIdBytes>(device.bytes + kIdBytes, kIdBytes));
    return device;
  }
  std::vector<int> LowLatencySwitches() {
    int values[16] = {};
    const int count = m_switches(ParamIdHostLLMOn, values, 16);
    return std::vector<int>(values, values + std::min(count, 16));
  }

  const ZADI_DeviceID m_device = FixtureDevice();
  HMODULE m_double = nullptr;
  HoldingParmlink::ListFn m_list = nullptr;
  HoldingParmlink::HoldNextFn m_holdNext = nullptr;
  HoldingParmlink::HoldingFn m_holding = nullptr;
  HoldingParmlink::ReleaseFn m_release = nullptr;
  HoldingParmlink::SwitchesFn m_switches = nullptr;
};

// 'Gd02' on reaches the work queue, whose job is held sending "on"; a
// second 'Gd02' arrives meanwhile. Off (a change back before the cache
// changed) is sent after the held job, so the device ends with the newest
// request; on again (the cache still reads off) is a second job too.
TEST_F(AsioLowLatencyQueueTest, TheNewestRequestIsSentLast) {
  Arrive(kPort);
  const struct {
    const char *what;
    LONG second;
    std::vector<int> sent;
  } cases[] = {{"on, then off", 0, {1, 0}}, {"on twice", 1, {1, 1}}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    IASIO *driver = CreateInitialised();
    ASSERT_TRUE(driver);
    m_holdNext(ParamIdHostLLMOn);
    LONG on = 1;
    EXPECT_EQ(driver->future(Selector("Gd02"), &on), ASE_SUCCESS);
    ASSERT_TRUE(machine::WaitUntil([&] { return m_holding() == 1; })) << "the job sends on";
    EXPECT_EQ(driver->future(Selector("Gd02"), &c.second), ASE_SUCCESS);
    m_release();
    EXPECT_TRUE(machine::WaitUntil([&] { return LowLatencySwitches().size() >= c.sent.size(); }));
    EXPECT_EQ(LowLatencySwitches(), c.sent);
    Release(driver);
  }
}

}  // namespace
}  // namespace AsioTesting
