// The default pipe's request table: setup bytes in, the device's answer or
// STALL out, on a configured device.
#include <gtest/gtest.h>

#include <optional>

#include "TestDevice.h"

using namespace Simulator;
using namespace SimulatorTest;

namespace {

// Short aliases keep each table row on one line. Ok means the device completed the transfer; Stall
// means it refused.
constexpr Outcome Ok = Outcome::Completed;
constexpr Outcome Stall = Outcome::Stall;

// One row of the default-pipe table. The setup bytes are in wire order: bmRequestType, bRequest,
// wValue low/high, wIndex low/high, wLength low/high. The row also holds the OUT data stage and
// the expected outcome. A row may check the IN answer exactly, by length only, both ways, or not
// at all.
struct RequestCase {
  const char *name;
  std::array<uint8_t, 8> setup;
  std::vector<uint8_t> out;
  Outcome outcome;
  // An engaged but empty vector demands that no bytes come back, while nullopt skips the exact
  // check.
  std::optional<std::vector<uint8_t>> in = std::nullopt;  // exact IN bytes
  size_t inLength = 0;                                    // else the IN length alone (0 = not checked)
};

// Rows are read as USB setup packets. For example, {0x80, 6, 0, 1, 0, 0, 18, 0} is a
// device-to-host GET_DESCRIPTOR with descriptor type 1 in the wValue high byte, index 0, and
// wLength 18. The answer is capped by the descriptor's own bLength, so asking 12 for a 10-byte
// string yields 10. Clock rates are 4-byte little-endian: {0x80, 0xBB, 0, 0} is 0xBB80 = 48000 and
// {0x00, 0x77, 0x01, 0x00} is 96000. Each row runs on a fresh device, so a set in one row never
// shows in another.
const RequestCase requestCases[] = {
    // Standard requests.
    {"device descriptor", {0x80, 6, 0, 1, 0, 0, 18, 0}, {}, Ok, std::nullopt, 18},
    {"device descriptor, first 8",
     {0x80, 6, 0, 1, 0, 0, 8, 0},
     {},
     Ok,
     std::vector<uint8_t>{18, 1, 0, 2, 0xEF, 2, 1, 64}},
    {"device descriptor index 1", {0x80, 6, 1, 1, 0, 0, 18, 0}, {}, Stall},
    {"configuration header", {0x80, 6, 0, 2, 0, 0, 9, 0}, {}, Ok, std::nullopt, 9},
    {"configuration index 1", {0x80, 6, 1, 2, 0, 0, 9, 0}, {}, Stall},
    {"qualifier", {0x80, 6, 0, 6, 0, 0, 10, 0}, {}, Ok, std::nullopt, 10},
    {"other-speed configuration", {0x80, 6, 0, 7, 0, 0, 9, 0}, {}, Ok, std::nullopt, 9},
    {"language ids", {0x80, 6, 0, 3, 0, 0, 255, 0}, {}, Ok, std::vector<uint8_t>{4, 3, 0x09, 0x04}},
    {"manufacturer probe", {0x80, 6, 1, 3, 0x09, 0x04, 4, 0}, {}, Ok, std::vector<uint8_t>{10, 3, 'Z', 0}},
    {"manufacturer, bLength + 2", {0x80, 6, 1, 3, 0x09, 0x04, 12, 0}, {}, Ok, std::nullopt, 10},
    {"product, bLength + 4", {0x80, 6, 2, 3, 0x09, 0x04, 16, 0}, {}, Ok, std::nullopt, 12},
    {"string in another language", {0x80, 6, 2, 3, 0x07, 0x04, 16, 0}, {}, Stall},
    {"string that does not exist", {0x80, 6, 9, 3, 0x09, 0x04, 16, 0}, {}, Stall},
    {"unknown descriptor type", {0x80, 6, 0, 0x22, 0, 0, 64, 0}, {}, Stall},
    {"device status", {0x80, 0, 0, 0, 0, 0, 2, 0}, {}, Ok, std::vector<uint8_t>{0, 0}},
    {"get configuration", {0x80, 8, 0, 0, 0, 0, 1, 0}, {}, Ok, std::vector<uint8_t>{1}},
    {"set configuration 2", {0x00, 9, 2, 0, 0, 0, 0, 0}, {}, Stall},
    {"set descriptor", {0x00, 7, 0, 1, 0, 0, 0, 0}, {}, Stall},
    {"set address while configured", {0x00, 5, 3, 0, 0, 0, 0, 0}, {}, Stall},
    {"get interface 3", {0x81, 10, 0, 0, 3, 0, 1, 0}, {}, Ok, std::vector<uint8_t>{0}},
    {"get interface 7", {0x81, 10, 0, 0, 7, 0, 1, 0}, {}, Stall},
    {"set interface 3 alt 1", {0x01, 11, 1, 0, 3, 0, 0, 0}, {}, Ok, std::vector<uint8_t>{}},
    {"set interface 4 alt 1", {0x01, 11, 1, 0, 4, 0, 0, 0}, {}, Ok},
    {"set interface 3 alt 2", {0x01, 11, 2, 0, 3, 0, 0, 0}, {}, Stall},
    {"set interface 2 alt 1", {0x01, 11, 1, 0, 2, 0, 0, 0}, {}, Stall},
    {"clear halt on MIDI IN", {0x02, 1, 0, 0, 0x82, 0, 0, 0}, {}, Ok},
    {"clear halt on the idle capture endpoint", {0x02, 1, 0, 0, 0x81, 0, 0, 0}, {}, Stall},
    {"endpoint status", {0x82, 0, 0, 0, 0x02, 0, 2, 0}, {}, Ok, std::vector<uint8_t>{0, 0}},
    {"synch frame", {0x82, 12, 0, 0, 0x02, 0, 2, 0}, {}, Stall},
    // USB Audio 2.0 clock requests on the AudioControl interface.
    {"get internal rate", {0xA1, 1, 0, 1, 1, 0x81, 4, 0}, {}, Ok, std::vector<uint8_t>{0x80, 0xBB, 0, 0}},
    {"set internal rate 96000", {0x21, 1, 0, 1, 1, 0x81, 4, 0}, {0x00, 0x77, 0x01, 0x00}, Ok},
    {"set internal rate 22050", {0x21, 1, 0, 1, 1, 0x81, 4, 0}, {0x22, 0x56, 0, 0}, Stall},
    {"set internal rate with 3 bytes", {0x21, 1, 0, 1, 1, 0x81, 3, 0}, {0x44, 0xAC, 0}, Stall},
    {"set rate of an external source", {0x21, 1, 0, 1, 1, 0x82, 4, 0}, {0x80, 0xBB, 0, 0}, Stall},
    {"sampling frequency channel 1", {0xA1, 1, 1, 1, 1, 0x81, 4, 0}, {}, Stall},
    {"internal clock valid", {0xA1, 1, 0, 2, 1, 0x81, 1, 0}, {}, Ok, std::vector<uint8_t>{1}},
    {"S/PDIF clock valid without signal", {0xA1, 1, 0, 2, 1, 0x83, 1, 0}, {}, Ok, std::vector<uint8_t>{0}},
    {"set clock valid", {0x21, 1, 0, 2, 1, 0x81, 1, 0}, {1}, Stall},
    {"rate range", {0xA1, 2, 0, 1, 1, 0x81, 50, 0}, {}, Ok, std::nullopt, 50},
    {"get selector", {0xA1, 1, 0, 1, 1, 0x80, 1, 0}, {}, Ok, std::vector<uint8_t>{1}},
    {"set selector 3", {0x21, 1, 0, 1, 1, 0x80, 1, 0}, {3}, Ok},
    {"set selector 0", {0x21, 1, 0, 1, 1, 0x80, 1, 0}, {0}, Stall},
    {"set selector 4", {0x21, 1, 0, 1, 1, 0x80, 1, 0}, {4}, Stall},
    {"unknown entity", {0xA1, 1, 0, 1, 1, 0x10, 4, 0}, {}, Stall},
    {"clock request to interface 2", {0xA1, 1, 0, 1, 2, 0x81, 4, 0}, {}, Stall},
    // Monitor units (MEM requests).
    {"monitor mode", {0x21, 3, 0, 0, 0x01, 0x20, 1, 0}, {1}, Ok},
    {"monitor gains channel 0", {0x21, 3, 0x27, 0x01, 0x01, 0x40, 4, 0}, {0, 6, 0, 0x80}, Ok},
    {"read monitor mode", {0xA1, 3, 0, 0, 0x01, 0x20, 1, 0}, {}, Ok, std::vector<uint8_t>{0}},
    {"MEM past the mixer's memory", {0x21, 3, 0xFE, 0x01, 0x01, 0x40, 4, 0}, {0, 0, 0, 0}, Stall},
    {"MEM to a clock", {0x21, 3, 0, 0, 0x01, 0x81, 1, 0}, {0}, Stall},
    {"class reset to interface 6", {0x21, 0, 0x34, 0x12, 6, 0, 0, 0}, {}, Ok},
    {"audio 1.0 endpoint rate", {0x22, 1, 0, 1, 0x81, 0, 3, 0}, {0x44, 0xAC, 0}, Stall},
    // Vendor pass-through.
    {"vendor readback of nothing", {0xC0, 0x11, 0, 0, 0, 0, 128, 0}, {}, Ok, std::vector<uint8_t>{}},
    {"vendor store of 129", {0x40, 0x10, 0, 0, 0, 0, 129, 0}, std::vector<uint8_t>(129), Stall},
    {"unknown vendor request", {0xC0, 0x55, 0, 0, 0, 0, 4, 0}, {}, Stall},
    {"vendor request to an endpoint", {0xC2, 0x11, 0, 0, 0x82, 0, 4, 0}, {}, Stall},
    // An OUT data stage shorter than wLength.
    {"OUT data missing", {0x21, 1, 0, 1, 1, 0x81, 4, 0}, {0x80}, Stall},
};

// Parameterized fixture with no state of its own; gtest makes one test per RequestCase.
class RequestTable : public testing::TestWithParam<RequestCase> {};

// Each case configures a new device, sends the setup and OUT bytes, and checks the outcome. It
// then runs whichever IN checks the row enables, and both may run.
TEST_P(RequestTable, Answers) {
  const RequestCase &c = GetParam();
  SimulatedTavra device = Configured();
  Reply a = Send(device, c.setup, c.out);
  EXPECT_EQ(a.result.outcome, c.outcome);
  if (c.in) {
    EXPECT_EQ(a.data, *c.in);
  }
  // An inLength of 0 means unchecked, so a zero-byte answer can only be asserted through in.
  if (c.inLength) {
    EXPECT_EQ(a.data.size(), c.inLength);
  }
}

// gtest test names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example, "device descriptor, first 8" becomes "device_descriptor__first_8". Row names
// must therefore stay distinct after this mapping.
INSTANTIATE_TEST_SUITE_P(Requests, RequestTable, testing::ValuesIn(requestCases), [](const auto &info) {
  std::string name;
  // Casting to unsigned char keeps std::isalnum defined for bytes above 127, which a plain char
  // could hold as negative values.
  for (const char *p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// Runs before any SET_CONFIGURATION. It reads the 9-byte header, takes wTotalLength from bytes 2
// and 3, then asks for exactly that many bytes and expects the stored configuration back.
TEST(ControlRequests, ConfigurationDescriptorReadsWholeAfterItsHeader) {
  SimulatedTavra device;
  Reply header = Send(device, {0x80, 6, 0, 2, 0, 0, 9, 0});
  // Little-endian: data[2] = 0x20 and data[3] = 0x01 give 0x0120 = 288.
  uint16_t total = static_cast<uint16_t>(header.data[2] | header.data[3] << 8);
  // wLength goes back out as low byte, then high byte.
  Reply whole = Send(device, {0x80, 6, 0, 2, 0, 0, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8)});
  EXPECT_EQ(whole.data, device.Descriptors().configurations[0]);
}

// The order matters: address, then configuration 1, alternates on interfaces 3 and 4, back to
// alternate 0 on 3, then configuration 0.
TEST(ControlRequests, ConfigurationStateFollowsSetConfigurationAndSetInterface) {
  SimulatedTavra device;
  EXPECT_EQ(device.State(), DeviceState::Unconfigured);
  // Before configuration, both class requests and SetInterface stall.
  EXPECT_EQ(Send(device, {0xA1, 1, 0, 1, 1, 0x81, 4, 0}).result.outcome, Outcome::Stall)
      << "class requests need a configuration";
  EXPECT_EQ(device.SetInterface(3, 1, 0).outcome, Outcome::Stall);
  // SET_ADDRESS (request 5, wValue 3) completes here because the device is unconfigured; the "set
  // address while configured" row stalls instead.
  EXPECT_EQ(Send(device, {0x00, 5, 3, 0, 0, 0, 0, 0}).result, TransferResult::Done(0));
  EXPECT_EQ(device.Address(), 3);

  EXPECT_EQ(device.SetConfiguration(1, 0), TransferResult::Done(0));
  EXPECT_EQ(device.State(), DeviceState::Configured);
  EXPECT_EQ(device.AlternateSetting(3), 0);
  // Configuring puts every interface at alternate 0, and no isochronous endpoint is open yet.
  EXPECT_TRUE(device.Isochronous().Active().empty());
  EXPECT_EQ(device.SetInterface(3, 1, 0), TransferResult::Done(0));
  EXPECT_EQ(device.SetInterface(4, 1, 0), TransferResult::Done(0));
  // Alternate 1 opens OUT endpoint 0x01 on interface 3 and IN endpoint 0x81 on interface 4; the
  // expected list puts 0x01 first.
  auto active = device.Isochronous().Active();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].address, 0x01);
  EXPECT_EQ(active[1].address, 0x81);
  ASSERT_NE(device.Isochronous().Find(0x81), nullptr);
  EXPECT_EQ(device.Isochronous().Find(0x81)->maxPacket, 512);
  EXPECT_EQ(device.Isochronous().Find(0x02), nullptr) << "bulk endpoints are not isochronous";
  // Returning interface 3 to alternate 0 closes only its endpoint.
  EXPECT_EQ(device.SetInterface(3, 0, 0), TransferResult::Done(0));
  EXPECT_EQ(device.Isochronous().Active().size(), 1u);

  // Configuration 0 unconfigures the device. AlternateSetting then reports nullopt rather than 0,
  // and all isochronous endpoints close.
  EXPECT_EQ(device.SetConfiguration(0, 0), TransferResult::Done(0)) << "unconfigure";
  EXPECT_EQ(device.State(), DeviceState::Unconfigured);
  EXPECT_EQ(device.AlternateSetting(4), std::nullopt);
  EXPECT_TRUE(device.Isochronous().Active().empty());
}

// SET_FEATURE (request 3, endpoint recipient 0x02) on wIndex 0x82 halts the bulk IN endpoint.
// GET_STATUS then reports bit 0 set and bulk reads stall. After ClearHalt, an endpoint with
// nothing queued NAKs instead.
TEST(ControlRequests, HaltIsSetAndClearedPerEndpoint) {
  SimulatedTavra device = Configured();
  EXPECT_EQ(Send(device, {0x02, 3, 0, 0, 0x82, 0, 0, 0}).result.outcome, Outcome::Completed);
  EXPECT_TRUE(device.IsHalted(0x82));
  EXPECT_EQ(Send(device, {0x82, 0, 0, 0, 0x82, 0, 2, 0}).data, (std::vector<uint8_t>{1, 0}));
  std::array<uint8_t, 64> buffer{};
  EXPECT_EQ(device.BulkIn(0x82, buffer, 0).outcome, Outcome::Stall);
  EXPECT_EQ(device.ClearHalt(0x82, 0), TransferResult::Done(0));
  EXPECT_FALSE(device.IsHalted(0x82));
  EXPECT_EQ(device.BulkIn(0x82, buffer, 0).outcome, Outcome::Nak);
}

// MEM is class request 3. The wIndex high byte picks the entity (0x20 for the mode byte, 0x40 for
// the gains), and wValue is the offset in that unit's memory.
TEST(ControlRequests, MonitorRequestsLandInTheUnitsMemory) {
  SimulatedTavra device = Configured();
  // Mode byte 2 (host control released), then gains 6.0 dB and -127.5 dB (0x8000) for input channel 1.
  Send(device, {0x21, 3, 0, 0, 0x01, 0x20, 1, 0}, {2});
  Send(device, {0x21, 3, 0x2D, 0x01, 0x01, 0x40, 4, 0}, {0x00, 0x06, 0x00, 0x80});
  EXPECT_EQ(device.Audio().MonitorMode(), 2);
  // Each gain is a little-endian int16: {0x00, 0x06} is 0x0600 and {0x00, 0x80} is 0x8000, which
  // reads as -32768. Channel 0 staying at zero shows the write landed only at channel 1.
  EXPECT_EQ(device.Audio().MonitorGains(1), (std::pair<int16_t, int16_t>{0x0600, -32768}));
  EXPECT_EQ(device.Audio().MonitorGains(0), (std::pair<int16_t, int16_t>{0, 0}));
  // Reading the same offset with the direction bit set (0xA1) returns the bytes as written.
  EXPECT_EQ(Send(device, {0xA1, 3, 0x2D, 0x01, 0x01, 0x40, 4, 0}).data, (std::vector<uint8_t>{0, 6, 0, 0x80}));
}

// Vendor request 0x10 stores an OUT block and 0x11 reads it back. Here 128 bytes completes, while
// the table's 129-byte store stalls.
TEST(ControlRequests, VendorStoreAndReadbackRoundTrip) {
  SimulatedTavra device = Configured();
  std::vector<uint8_t> bytes(128);
  // i * 7 + 1 gives 1, 8, 15, … wrapped to 8 bits, so an offset slip would show in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(Send(device, {0x40, 0x10, 0, 0, 0, 0, 128, 0}, bytes).result, TransferResult::Done(128));
  EXPECT_EQ(Send(device, {0xC0, 0x11, 0, 0, 0, 0, 128, 0}).data, bytes);
  // Interface recipient (0xC1, wIndex 1) with wLength 16 reads the same store, cut to its first 16
  // bytes.
  EXPECT_EQ(Send(device, {0xC1, 0x11, 0, 0, 1, 0, 16, 0}).data,
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16));
}

// Class request 0 to interface 6 completes, and the audio model counts it once, starting from zero
// on a newly configured device.
TEST(ControlRequests, ResetRequestIsCounted) {
  SimulatedTavra device = Configured();
  Send(device, {0x21, 0, 0, 0, 6, 0, 0, 0});
  EXPECT_EQ(device.Audio().ResetRequests(), 1u);
}

TEST(ControlRequests, LogKeepsTheExactBytes) {
  SimulatedTavra device = Configured();
  // Clearing first drops the requests Configured() sent, so the two below are entries 0 and 1. The
  // last argument of Send becomes the entry's at field.
  device.ClearControlLog();
  Send(device, {0x21, 1, 0, 1, 1, 0x81, 4, 0}, {0x44, 0xAC, 0, 0}, 1234);
  Send(device, {0xA1, 1, 0, 1, 1, 0x81, 4, 0}, {}, 1300);
  const auto &log = device.ControlLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].setup.Bytes(), (std::array<uint8_t, 8>{0x21, 1, 0, 1, 1, 0x81, 4, 0}));
  EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x44, 0xAC, 0, 0}));
  EXPECT_EQ(log[0].at, 1234);
  // For the IN request the log holds the device's answer: the 44100 (0xAC44) just written.
  EXPECT_EQ(log[1].data, (std::vector<uint8_t>{0x44, 0xAC, 0, 0}));
}

// In the Uac1 variant, rates are set per endpoint (recipient 0x22) as 3-byte little-endian values:
// {0x88, 0x58, 0x01} is 0x015888 = 88200. Writing through OUT endpoint 0x01 and reading through IN
// endpoint 0x81 returns the same value and sets the internal clock. 22050, the MIDI endpoint and
// the clock-entity request of the other variant all stall.
TEST(ControlRequests, Uac1EndpointSamplingFrequency) {
  SimulatedTavra device = Configured({.audioClass = AudioClassVersion::Uac1});
  EXPECT_EQ(Send(device, {0x22, 1, 0, 1, 0x01, 0, 3, 0}, {0x88, 0x58, 0x01}).result, TransferResult::Done(3));
  EXPECT_EQ(Send(device, {0xA2, 0x81, 0, 1, 0x81, 0, 3, 0}).data, (std::vector<uint8_t>{0x88, 0x58, 0x01}));
  EXPECT_EQ(device.Audio().Clock().InternalRate(), 88200u);
  EXPECT_EQ(Send(device, {0x22, 1, 0, 1, 0x01, 0, 3, 0}, {0x22, 0x56, 0}).result.outcome, Outcome::Stall);
  EXPECT_EQ(Send(device, {0x22, 1, 0, 1, 0x02, 0, 3, 0}, {0x44, 0xAC, 0}).result.outcome, Outcome::Stall)
      << "the MIDI endpoint has no rate";
  EXPECT_EQ(Send(device, {0xA1, 1, 0, 1, 1, 0x81, 4, 0}).result.outcome, Outcome::Stall) << "no clock entities";
}

}  // namespace
