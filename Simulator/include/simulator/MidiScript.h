// MIDI IN traffic a test scripts for one device: USB-MIDI 1.0 event packets
// (byte 0 = cable << 4 | code index) with the bus time they become due.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <simulator/Transfer.h>

namespace Simulator {

using MidiPacket = std::array<uint8_t, 4>;

struct ScriptedPacket {
  BusTime due = 0;
  MidiPacket packet{};
};

// Code index numbers of USB-MIDI 1.0.
namespace Cin {
constexpr uint8_t SysExStart = 0x4;    // SysEx starts or continues, 3 bytes
constexpr uint8_t SingleCommon = 0x5;  // 1-byte system common, or SysEx ends with 1 byte
constexpr uint8_t SysExEnd2 = 0x6;
constexpr uint8_t SysExEnd3 = 0x7;
constexpr uint8_t NoteOff = 0x8;
constexpr uint8_t NoteOn = 0x9;
constexpr uint8_t SingleByte = 0xF;
}  // namespace Cin

// MIDI bytes a packet with this code index carries.
uint8_t MidiBytesForCin(uint8_t cin);

class MidiScript {
 public:
  MidiScript &NoteOn(BusTime due, uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity);
  MidiScript &NoteOff(BusTime due, uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity);
  // A whole message F0 .. F7, split into code index 4 packets and a final 5, 6 or 7.
  MidiScript &SysEx(BusTime due, uint8_t cable, std::span<const uint8_t> message);
  // A real-time byte (F8..FF) as code index 0xF or, as some devices send
  // it, 5.
  MidiScript &RealTime(BusTime due, uint8_t cable, uint8_t status, uint8_t cin = Cin::SingleByte);
  MidiScript &Packet(BusTime due, MidiPacket packet);

  const std::vector<ScriptedPacket> &Packets() const { return packets_; }

 private:
  std::vector<ScriptedPacket> packets_;
};

}  // namespace Simulator
