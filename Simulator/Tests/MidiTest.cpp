// MIDI on the bulk endpoints: scripted IN traffic handed out when due, OUT
// recorded per cable, echo, and the vendor wire layout.
#include <gtest/gtest.h>

#include "TestDevice.h"

using namespace Simulator;
using namespace SimulatorTest;

namespace {

constexpr BusTime Ms = BusTimePerMillisecond;

// Splits bytes into 4-byte packets in order; a tail shorter than four bytes is dropped, so 18
// bytes give four packets.
std::vector<MidiPacket> Packets(const std::vector<uint8_t> &bytes) {
  std::vector<MidiPacket> packets;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    packets.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
  return packets;
}

struct InResult {
  Outcome outcome;
  std::vector<MidiPacket> packets;
};

// Cuts the buffer to the length the transfer reports before splitting it, so only the bytes the
// device wrote become packets.
InResult ReadIn(SimulatedTavra &device, BusTime now, size_t capacity = 512) {
  std::vector<uint8_t> buffer(capacity);
  TransferResult r = device.BulkIn(Tavra::MidiInEndpoint, buffer, now);
  buffer.resize(r.length);
  return {r.outcome, Packets(buffer)};
}

// Events with the same due time come out in script order in one read; a read before the next due
// time gets a Nak, and NextBulkInDue reports when data will be ready.
TEST(Midi, ScriptedTrafficArrivesWhenDue) {
  SimulatedTavra device = Configured();
  const uint8_t sysex[] = {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x04, 0xF7};
  MidiScript script;
  script.NoteOn(0, 0, 0, 60, 100)
      .NoteOn(0, 1, 9, 36, 127)
      .RealTime(0, 0, 0xF8)
      .SysEx(5 * Ms, 1, sysex)
      .RealTime(5 * Ms, 1, 0xFE, Cin::SingleCommon)
      .NoteOff(10 * Ms, 0, 0, 60, 0);
  device.Midi().Play(script);

  InResult first = ReadIn(device, 0);
  EXPECT_EQ(first.outcome, Outcome::Completed);
  // The first byte holds the cable in its high nibble and the code index in its low one; note-on
  // on channel 9 of cable 1 gives 0x19, 0x99.
  EXPECT_EQ(first.packets, (std::vector<MidiPacket>{{0x09, 0x90, 60, 100}, {0x19, 0x99, 36, 127}, {0x0F, 0xF8, 0, 0}}));
  EXPECT_EQ(ReadIn(device, 5 * Ms - 1).outcome, Outcome::Nak);
  EXPECT_EQ(device.NextBulkInDue(Tavra::MidiInEndpoint), 5 * Ms);

  // A read after both 5 ms events are due gets both at once: the SysEx's three packets, then the
  // forced SingleCommon real-time byte.
  EXPECT_EQ(ReadIn(device, 7 * Ms).packets,
            (std::vector<MidiPacket>{
                {0x14, 0xF0, 0x7D, 0x01}, {0x14, 0x02, 0x03, 0x04}, {0x15, 0xF7, 0, 0}, {0x15, 0xFE, 0, 0}}));
  EXPECT_EQ(ReadIn(device, 10 * Ms).packets, (std::vector<MidiPacket>{{0x08, 0x80, 60, 0}}));
  EXPECT_EQ(device.NextBulkInDue(Tavra::MidiInEndpoint), std::nullopt);
}

// Full packets of three bytes carry code index 0x04, and the final packet's index counts its
// bytes: 0x05 for one, 0x06 for two, 0x07 for three. For example, four bytes give one 0x04 packet
// with F0 01 02, then F7 alone under 0x05.
TEST(Midi, SysExEndsWithTheCodeIndexOfItsLastPacket) {
  struct Case {
    std::vector<uint8_t> message;
    std::vector<MidiPacket> packets;
  } cases[] = {
      {{0xF0, 0xF7}, {{0x06, 0xF0, 0xF7, 0}}},
      {{0xF0, 0x01, 0xF7}, {{0x07, 0xF0, 0x01, 0xF7}}},
      {{0xF0, 0x01, 0x02, 0xF7}, {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}},
      {{0xF0, 0x01, 0x02, 0x03, 0xF7}, {{0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0xF7, 0}}},
      {{0xF0, 1, 2, 3, 4, 0xF7}, {{0x04, 0xF0, 1, 2}, {0x07, 3, 4, 0xF7}}},
  };
  for (const Case &c : cases) {
    MidiScript script;
    script.SysEx(0, 0, c.message);
    std::vector<MidiPacket> packets;
    for (const ScriptedPacket &p : script.Packets()) packets.push_back(p.packet);
    EXPECT_EQ(packets, c.packets) << c.message.size() << " bytes";
  }
}

// Twenty events are queued at time 0. At full speed the first read returns 16 of them (64 bytes)
// despite a 512-byte buffer, an 8-byte buffer returns 2, and the last read gets the remaining 2.
TEST(Midi, OneTransferCarriesAtMostOneMaximumPacket) {
  SimulatedTavra device = Configured({.speed = UsbSpeed::Full});
  MidiScript script;
  for (uint8_t n = 0; n < 20; ++n) script.NoteOn(0, 0, 0, n, 1);
  device.Midi().Play(script);
  auto first = ReadIn(device, 0, 512);
  ASSERT_EQ(first.packets.size(), 16u) << "64-byte packets at full speed";
  EXPECT_EQ(first.packets[15][2], 15);
  EXPECT_EQ(ReadIn(device, 0, 8).packets.size(), 2u) << "and no more than the buffer";
  EXPECT_EQ(ReadIn(device, 0).packets.size(), 2u);
}

TEST(Midi, OutRecordedPerCableAndEchoed) {
  SimulatedTavra device = Configured();
  // The 18 bytes hold four whole packets, two on each cable by the high nibble of their first
  // byte, and a 2-byte tail that is counted as stray.
  std::vector<uint8_t> out{0x09, 0x90, 64, 90, 0x19, 0x91, 65, 91, 0x0B, 0xB0, 7, 100, 0x1F, 0xF8, 0, 0, 0xAA, 0xBB};
  EXPECT_EQ(device.BulkOut(Tavra::MidiOutEndpoint, out, 0), TransferResult::Done(18));
  EXPECT_EQ(device.Midi().Received(0), (std::vector<MidiPacket>{{0x09, 0x90, 64, 90}, {0x0B, 0xB0, 7, 100}}));
  EXPECT_EQ(device.Midi().Received(1), (std::vector<MidiPacket>{{0x19, 0x91, 65, 91}, {0x1F, 0xF8, 0, 0}}));
  EXPECT_EQ(device.Midi().StrayBytes(), 2u);
  EXPECT_EQ(ReadIn(device, 0).outcome, Outcome::Nak) << "no echo unless asked";

  // With echo on, the first two OUT packets come back on the IN endpoint at the time they were
  // sent.
  device.Midi().SetEcho(true);
  device.BulkOut(Tavra::MidiOutEndpoint, std::vector<uint8_t>(out.begin(), out.begin() + 8), 3 * Ms);
  EXPECT_EQ(ReadIn(device, 3 * Ms).packets, (std::vector<MidiPacket>{{0x09, 0x90, 64, 90}, {0x19, 0x91, 65, 91}}));
}

// In this layout the message bytes come first and the last byte carries the cable in its high
// nibble and the byte count in its low one: 0x13 is cable 1 with three bytes.
TEST(Midi, VendorLayoutPutsTheCableAndCountLast) {
  SimulatedTavra device = Configured({.midiFormat = MidiWireFormat::Vendor});
  MidiScript script;
  script.NoteOn(0, 1, 2, 60, 100).RealTime(0, 0, 0xFA).Packet(0, {0x0C, 0xC0, 5, 0});
  device.Midi().Play(script);
  EXPECT_EQ(ReadIn(device, 0).packets,
            (std::vector<MidiPacket>{{0x92, 60, 100, 0x13}, {0xFA, 0, 0, 0x01}, {0xC0, 5, 0, 0x02}}));
  device.BulkOut(Tavra::MidiOutEndpoint, std::vector<uint8_t>{0x90, 60, 1, 0x13}, 0);
  EXPECT_EQ(device.Midi().Received(1), (std::vector<MidiPacket>{{0x90, 60, 1, 0x13}}));
}

// Both endpoints give no answer before configuration, yet a script played then is still due at 0
// after it. Endpoint 0x82 fails in the OUT direction, 0x81 is isochronous, a new configuration
// empties the IN queue, and after unplugging both endpoints report the device gone.
TEST(Midi, EndpointsExistOnlyWhileConfigured) {
  SimulatedTavra device;
  MidiScript script;
  script.NoteOn(0, 0, 0, 60, 1);
  device.Midi().Play(script);
  EXPECT_EQ(ReadIn(device, 0).outcome, Outcome::NoAnswer);
  EXPECT_EQ(device.BulkOut(Tavra::MidiOutEndpoint, std::vector<uint8_t>(4), 0).outcome, Outcome::NoAnswer);
  device.SetConfiguration(1, 0);
  EXPECT_EQ(device.NextBulkInDue(Tavra::MidiInEndpoint), 0) << "a script played before configuration survives it";
  EXPECT_EQ(device.BulkOut(0x82, std::vector<uint8_t>(4), 0).outcome, Outcome::NoAnswer) << "wrong direction";
  std::vector<uint8_t> buffer(4);
  EXPECT_EQ(device.BulkIn(0x81, buffer, 0).outcome, Outcome::NoAnswer) << "isochronous";

  device.SetConfiguration(0, 0);
  device.SetConfiguration(1, 0);
  EXPECT_EQ(device.Midi().PendingIn(), 0u) << "queued data went with the configuration";
  device.Unplug();
  EXPECT_EQ(ReadIn(device, 0).outcome, Outcome::DeviceGone);
  EXPECT_EQ(device.BulkOut(Tavra::MidiOutEndpoint, std::vector<uint8_t>(4), 0).outcome, Outcome::DeviceGone);
}

}  // namespace
