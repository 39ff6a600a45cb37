// The device clock follows the rate and selector requests and the external
// signals a test plugs in.
#include <gtest/gtest.h>

#include "TestDevice.h"

using namespace Simulator;
using namespace SimulatorTest;

namespace {

// Packs v least significant byte first, so 48000 (0x0000BB80) becomes {0x80, 0xBB, 0, 0}, the byte
// order every rate reply below is compared against.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Only the source byte (the sixth) varies, so one builder serves the internal clock (0x81) and the
// external sources.
constexpr std::array<uint8_t, 8> GetRate(uint8_t source) { return {0xA1, 1, 0, 1, 1, source, 4, 0}; }
constexpr std::array<uint8_t, 8> SetRate{0x21, 1, 0, 1, 1, 0x81, 4, 0};
constexpr std::array<uint8_t, 8> GetValid(uint8_t source) { return {0xA1, 1, 0, 2, 1, source, 1, 0}; }
constexpr std::array<uint8_t, 8> SetSelector{0x21, 1, 0, 1, 1, 0x80, 1, 0};

TEST(Clock, InternalRateFollowsTheGetSetGetSequence) {
  SimulatedTavra device = Configured();
  for (uint32_t rate : {44100u, 88200u, 96000u, 48000u}) {
    // Using the rate as the time gives each pass a distinct timestamp, so LastRestart shows that
    // this pass's set caused the restart.
    BusTime now = rate;  // any distinct time
    Send(device, GetRate(0x81), {}, now);
    ASSERT_EQ(Send(device, SetRate, Le32(rate), now).result, TransferResult::Done(4));
    EXPECT_EQ(Send(device, GetRate(0x81), {}, now).data, Le32(rate));
    EXPECT_EQ(device.Audio().Clock().Status(), (ClockStatus{0x81, rate, true}));
    EXPECT_EQ(device.Audio().Clock().LastRestart(), now);
  }
  // Four sets in the loop, each expected to restart once.
  EXPECT_EQ(device.Audio().Clock().Restarts(), 4u);
  uint32_t restarts = device.Audio().Clock().Restarts();
  // 32000 is not among the accepted rates, so the request stalls and the rate stays at 48000, the
  // loop's last value.
  EXPECT_EQ(Send(device, SetRate, Le32(32000)).result.outcome, Outcome::Stall);
  EXPECT_EQ(device.Audio().Clock().InternalRate(), 48000u) << "a refused rate changes nothing";
  EXPECT_EQ(device.Audio().Clock().Restarts(), restarts);
}

TEST(Clock, SelectionAndExternalSignals) {
  struct Case {
    const char *name;
    uint8_t selection;
    ExternalClock aesEbu;
    ClockStatus expected;
  } cases[] = {
      {"internal", 1, {true, 44100}, {0x81, 48000, true}},
      {"AES/EBU without signal", 2, {false, 44100}, {0x82, 48000, false}},
      {"AES/EBU locked at another rate", 2, {true, 44100}, {0x82, 44100, true}},
      {"S/PDIF without signal", 3, {true, 96000}, {0x83, 48000, false}},
  };
  // Each case builds a fresh device, so no selection or external signal carries over between
  // cases.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedTavra device = Configured();
    // The AES/EBU signal is plugged in before selecting, so the status must already reflect it
    // once the selector changes.
    device.Audio().Clock().SetExternal(0x82, c.aesEbu, 0);
    ASSERT_EQ(Send(device, SetSelector, {c.selection}).result, TransferResult::Done(1));
    EXPECT_EQ(Send(device, {0xA1, 1, 0, 1, 1, 0x80, 1, 0}).data, std::vector<uint8_t>{c.selection});
    EXPECT_EQ(device.Audio().Clock().Status(), c.expected);
    // The rate is read from the source the status names; without a signal that source reports the
    // internal 48000.
    EXPECT_EQ(Send(device, GetRate(c.expected.source)).data, Le32(c.expected.rate));
    EXPECT_EQ(Send(device, GetValid(c.expected.source)).data,
              std::vector<uint8_t>{static_cast<uint8_t>(c.expected.valid)});
  }
}

TEST(Clock, ExternalSignalComingAndGoingRestartsTheSelectedClockOnly) {
  SimulatedTavra device = Configured();
  ClockDomain &clock = device.Audio().Clock();
  // Selector 3 maps to 0x83 in the cases above.
  Send(device, SetSelector, {3}, 10);
  uint32_t restarts = clock.Restarts();
  clock.SetExternal(0x82, {true, 88200}, 20);
  EXPECT_EQ(clock.Restarts(), restarts) << "AES/EBU is not selected";
  EXPECT_EQ(Send(device, GetValid(0x82)).data, std::vector<uint8_t>{1});
  clock.SetExternal(0x83, {true, 44100}, 30);
  EXPECT_EQ(clock.Restarts(), restarts + 1);
  EXPECT_EQ(clock.LastRestart(), 30);
  EXPECT_EQ(clock.Status(), (ClockStatus{0x83, 44100, true}));
  // Losing the selected signal falls back to the internal 48000 and counts as a second restart.
  clock.SetExternal(0x83, {false, 44100}, 40);
  EXPECT_EQ(clock.Status(), (ClockStatus{0x83, 48000, false}));
  EXPECT_EQ(clock.Restarts(), restarts + 2);
  // While the missing signal leaves the device on its internal clock, a rate
  // set takes effect (and restarts) at once.
  Send(device, SetRate, Le32(96000), 50);
  EXPECT_EQ(clock.Status(), (ClockStatus{0x83, 96000, false}));
  EXPECT_EQ(clock.LastRestart(), 50);
}

TEST(Clock, RangeListsTheDiscreteRates) {
  SimulatedTavra device = Configured();
  // A 2-byte count followed by four 12-byte entries gives 2 + 4 × 12 = 50 bytes.
  auto range = Send(device, {0xA1, 2, 0, 1, 1, 0x81, 50, 0}).data;
  ASSERT_EQ(range.size(), 50u);
  EXPECT_EQ(range[0], 4);
  for (size_t i = 0; i < 4; ++i) {
    // The first four bytes of each entry, at offset 2 + 12i, hold that entry's minimum.
    std::vector<uint8_t> min(range.begin() + 2 + 12 * i, range.begin() + 6 + 12 * i);
    EXPECT_EQ(min, Le32(Tavra::SupportedRates[i]));
  }
  device.Audio().Clock().SetExternal(0x82, {true, 44100}, 0);
  // A locked external source lists one entry (2 + 12 = 14 bytes) whose minimum and maximum are
  // both 44100 (0xAC44 little-endian), followed by a zero step.
  EXPECT_EQ(Send(device, {0xA1, 2, 0, 1, 1, 0x82, 14, 0}).data,
            (std::vector<uint8_t>{1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
