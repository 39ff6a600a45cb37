// Scripting a plugged Tavra from another process, with the real driver on
// it: fault rules on its control pipe and the control log that shows their
// outcome, and requests to the daemon that lie about their sizes.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <machine/Channel.h>
#include <machine/TavraControl.h>
#include <simulator/TavraOptions.h>

#include "ControlFilterFixture.h"
#include "KsRequests.h"
#include "PrivatePropertySets.h"

namespace {

using machine::TavraAction;
using machine::TavraControlRecord;

constexpr uint32_t kPort = 5;
constexpr uint8_t kOutcomeCompleted = 0, kOutcomeStall = 1;

// The class SET CUR of the clock selector on the control interface, which the
// driver sends as the model starts (at plug and at every resume).
machine::TavraFaultRule StallSelectorSet(uint32_t count) {
  machine::TavraFaultRule rule{};
  rule.requestType = 0x21;  // class, interface, host to device
  rule.requestTypeMask = 0xFF;
  rule.request = 0x01;  // CUR
  rule.requestMask = 0xFF;
  rule.index = static_cast<uint16_t>(Simulator::Tavra::ClockSelector << 8 | Simulator::Tavra::ControlInterface);
  rule.indexMask = 0xFFFF;
  rule.action = static_cast<uint32_t>(machine::TavraFault::Stall);
  rule.count = count;
  return rule;
}

bool IsSelectorSet(const TavraControlRecord &record) {
  const machine::TavraFaultRule rule = StallSelectorSet(1);
  return record.setup[0] == rule.requestType && record.setup[1] == rule.request &&
         (record.setup[4] | record.setup[5] << 8) == rule.index;
}

// The outcomes of the selector SETs in the control log.
std::vector<uint32_t> SelectorOutcomes(machine::Machine &machine) {
  std::vector<uint32_t> outcomes;
  auto log = machine.TavraControlLog(kPort);
  EXPECT_TRUE(log);
  if (log)
    for (const TavraControlRecord &record : *log)
      if (IsSelectorSet(record)) outcomes.push_back(record.outcome);
  return outcomes;
}

bool AllAre(const std::vector<uint32_t> &outcomes, uint32_t outcome) {
  return !outcomes.empty() && std::count(outcomes.begin(), outcomes.end(), outcome) == std::ssize(outcomes);
}

class TavraScriptingTest : public ControlFilterFixture {};

// A rule that stalls the selector SET once spoils the next resume's SET and
// no other; clearing the rules leaves the device answering again. The driver
// survives the stall: its control filter still answers.
TEST_F(TavraScriptingTest, AFaultRuleStallsTheClassSetAtResumeAndTheControlLogShowsIt) {
  std::u16string path = PlugAndFind(kPort);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(AllAre(SelectorOutcomes(machine()), kOutcomeCompleted));
  ASSERT_EQ(machine().ControlTavra(kPort, TavraAction::ClearControlLog), 0u);

  const machine::TavraFaultRule once = StallSelectorSet(1);
  ASSERT_EQ(machine().AddTavraFaultRules(kPort, {&once, 1}), 0u);
  ASSERT_TRUE(machine().Sleep().Succeeded());
  ASSERT_TRUE(machine().Resume().Succeeded());
  std::vector<uint32_t> outcomes = SelectorOutcomes(machine());
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes.front(), kOutcomeStall);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), kOutcomeStall), 1);

  // Spent: the next resume's SET completes.
  ASSERT_EQ(machine().ControlTavra(kPort, TavraAction::ClearControlLog), 0u);
  ASSERT_TRUE(machine().Sleep().Succeeded());
  ASSERT_TRUE(machine().Resume().Succeeded());
  EXPECT_TRUE(AllAre(SelectorOutcomes(machine()), kOutcomeCompleted));

  // For good until cleared.
  const machine::TavraFaultRule always = StallSelectorSet(machine::kTavraFaultForGood);
  ASSERT_EQ(machine().AddTavraFaultRules(kPort, {&always, 1}), 0u);
  ASSERT_EQ(machine().ControlTavra(kPort, TavraAction::ClearControlLog), 0u);
  ASSERT_TRUE(machine().Sleep().Succeeded());
  ASSERT_TRUE(machine().Resume().Succeeded());
  EXPECT_TRUE(AllAre(SelectorOutcomes(machine()), kOutcomeStall));
  ASSERT_EQ(machine().ControlTavra(kPort, TavraAction::ClearFaultRules), 0u);
  ASSERT_EQ(machine().ControlTavra(kPort, TavraAction::ClearControlLog), 0u);
  ASSERT_TRUE(machine().Sleep().Succeeded());
  ASSERT_TRUE(machine().Resume().Succeeded());
  EXPECT_TRUE(AllAre(SelectorOutcomes(machine()), kOutcomeCompleted));

  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  KSCOMPONENTID id;
  EXPECT_TRUE(ComponentId(filter, id));
  CloseHandle(filter);
  ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Unplugged while a process holds the control filter open: the surprise
// removal stops the model (a setting that needs a started device is refused
// on the open handle, which still answers the component id); REMOVE_DEVICE
// waits for the close, and then completes once the driver's release-and-wait
// has returned, leaving no pool and no verifier report.
TEST_F(TavraScriptingTest, AnUnplugStopsTheModelUnderAnOpenHandleAndRemovesAfterItsClose) {
  std::u16string path = PlugAndFind(kPort);
  HANDLE filter = Open(path);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  auto sent = [&](const std::string &irp) {
    return machine().FlightRecorder().find("pnp port " + std::to_string(kPort) + " " + irp) != std::string::npos;
  };
  EXPECT_EQ(Versions(filter), 0u);
  ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
  EXPECT_TRUE(sent("SURPRISE_REMOVAL 0x00000000"));
  EXPECT_EQ(Versions(filter), uint32_t{ERROR_GEN_FAILURE});
  KSCOMPONENTID id;
  EXPECT_TRUE(ComponentId(filter, id));
  EXPECT_FALSE(sent("REMOVE_DEVICE"));
  CloseHandle(filter);
  EXPECT_TRUE(machine::WaitUntil([&] { return sent("REMOVE_DEVICE 0x00000000"); }));
  EXPECT_TRUE(KernelIdleAndClean());
}

// What the driver played is read back from the device, a reply at a time:
// a program streams silence through the control filter for 200 periods of
// 512 frames, and every playback channel recorded the same frames, all of
// them silent, in whole OUT packets.
TEST_F(TavraScriptingTest, WhatTheDriverPlayedIsReadBackPerChannel) {
  std::u16string path = PlugAndFind(kPort);
  PROCESS_INFORMATION client = StartClient(u"stream " + path);
  EXPECT_EQ(Finish(client), 0u);
  // The device goes on taking silence until the driver's idle stop, so the
  // packets and the channels, each read a reply at a time, are read again
  // until one reading of them all agrees.
  uint64_t framesInPackets = 0;
  std::vector<std::vector<int32_t>> channels;
  EXPECT_TRUE(machine::WaitUntil([&] {
    auto packets = machine().TavraIsoPackets(kPort, true);
    if (!packets) return false;
    framesInPackets = 0;
    for (const machine::TavraIsoPacket &packet : *packets) framesInPackets += packet.samples;
    channels.clear();
    for (uint32_t c = 0; c < Simulator::Tavra::PlaybackChannels; ++c) {
      auto samples = machine().TavraPlayback(kPort, c);
      if (!samples || samples->size() != framesInPackets) return false;
      channels.push_back(std::move(*samples));
    }
    return true;
  })) << framesInPackets << " frames in packets";
  ASSERT_EQ(channels.size(), size_t{Simulator::Tavra::PlaybackChannels});
  EXPECT_GE(channels[0].size(), size_t{150 * 512});
  for (const std::vector<int32_t> &channel : channels)
    EXPECT_EQ(std::count(channel.begin(), channel.end(), 0), std::ssize(channel));
  ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// A request whose stated sizes are not what arrived is refused before the
// device sees it, with ERROR_BAD_LENGTH and its reason in the flight
// recorder; the same request told truthfully is taken.
TEST_F(TavraScriptingTest, ARequestThatLiesAboutItsSizesIsRefused) {
  ASSERT_FALSE(PlugAndFind(kPort).empty());
  machine::TavraCommand command;
  command.port = kPort;
  command.action = TavraAction::AddFaultRules;
  command.faults.push_back(StallSelectorSet(1));
  const std::vector<uint8_t> truthful = machine::EncodeTavraControl(command);
  machine::Channel channel(machine::Channel::ConnectToRoot(root().c_str()));
  auto errorOf = [&](std::vector<uint8_t> request) {
    std::vector<uint8_t> reply;
    if (!channel.Call(request.data(), request.size(), reply) || reply.size() < sizeof(machine::ReplyHeader))
      return uint32_t{0xFFFFFFFF};
    return reinterpret_cast<const machine::ReplyHeader *>(reply.data())->error;
  };
  auto stating = [&](uint32_t payloadBytes) {
    std::vector<uint8_t> request = truthful;
    reinterpret_cast<machine::TavraControlRequest *>(request.data())->payloadBytes = payloadBytes;
    return request;
  };
  EXPECT_EQ(errorOf(stating(40)), uint32_t{ERROR_BAD_LENGTH});
  EXPECT_EQ(errorOf(stating(0)), uint32_t{ERROR_BAD_LENGTH});
  EXPECT_NE(machine().FlightRecorder().find("tavra control refused: payload stated as 40 bytes, 20 arrived"),
            std::string::npos);
  EXPECT_EQ(errorOf(truthful), 0u);
}

}  // namespace
