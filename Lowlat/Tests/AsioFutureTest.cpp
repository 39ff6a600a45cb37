// The ASIO driver's `future` selectors on a real driver and a simulated
// Tavra: the published ones, the workstation host's private ones (error
// counter, clock state, option word, channel names), and input monitoring
// reaching the device through the real broker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AsioDeviceFixture.h"
#include "Protocol/ParamIds.h"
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

// Input monitoring reaches the device through the broker as a gain request
// for that input; inputs outside the host's range and negative gains or
// pans are refused before anything is sent.
TEST_F(AsioFutureTest, InputMonitoringReachesTheDevice) {
  Arrive(kPort);
  ASSERT_NO_FATAL_FAILURE(JoinBroker());
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  auto gainRequests = [&] {
    std::vector<uint16_t> values;
    for (const machine::TavraControlRecord &record : machine().TavraControlLog(kPort).value_or(
             std::vector<machine::TavraControlRecord>{}))
      if ((record.setup[4] | record.setup[5] << 8) == 0x4001 && (record.setup[3] == 0x01))
        values.push_back(static_cast<uint16_t>(record.setup[2] | record.setup[3] << 8));
    return values;
  };
  machine().ControlTavra(kPort, machine::TavraAction::ClearControlLog);
  const ASIOInputMonitor refused[] = {{-2, 0, 1 << 29, ASIOTrue, 0},
                                      {8, 0, 1 << 29, ASIOTrue, 0},
                                      {0, 0, -1, ASIOTrue, 0},
                                      {0, 0, 1 << 29, ASIOTrue, -5}};
  for (ASIOInputMonitor monitor : refused)
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_InvalidParameter) << monitor.input;
  ASIOInputMonitor centre{0, 0, 1 << 29, ASIOTrue, (1 << 30) - 1};
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, &centre), ASE_SUCCESS);
  EXPECT_TRUE(machine::WaitUntil([&] { return gainRequests() == std::vector<uint16_t>{0x0127}; }))
      << gainRequests().size();
  ASIOInputMonitor all{-1, 0, 1 << 29, ASIOFalse, 0};
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, &all), ASE_SUCCESS);
  EXPECT_TRUE(machine::WaitUntil([&] { return gainRequests().size() == 9; })) << gainRequests().size();
  Release(driver);
}

}  // namespace
}  // namespace AsioTesting
