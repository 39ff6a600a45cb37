/*
 * Builds a timed list of USB-MIDI event packets. Each builder appends packets carrying a due time,
 * a header byte of cable number and code index, and up to three MIDI bytes. It returns the script
 * so calls can be chained. MidiBytesForCin gives the MIDI byte count for a code index.
 */
#include <simulator/MidiScript.h>

#include <stdexcept>

namespace Simulator {

uint8_t MidiBytesForCin(uint8_t cin) {
  static constexpr uint8_t bytes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
  // Only the low nibble indexes the table, so any byte maps to one of its 16 entries.
  return bytes[cin & 0x0F];
}

namespace {

uint8_t Header(uint8_t cable, uint8_t cin) {
  // The cable has to fit the header's high nibble.
  if (cable > 15) throw std::invalid_argument("cable above 15");
  return static_cast<uint8_t>(cable << 4 | cin);
}

}  // namespace

MidiScript &MidiScript::NoteOn(BusTime due, uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity) {
  // The channel is masked to 4 bits; note and velocity go through as given.
  return Packet(due, {Header(cable, Cin::NoteOn), static_cast<uint8_t>(0x90 | (channel & 0x0F)), note, velocity});
}

MidiScript &MidiScript::NoteOff(BusTime due, uint8_t cable, uint8_t channel, uint8_t note, uint8_t velocity) {
  return Packet(due, {Header(cable, Cin::NoteOff), static_cast<uint8_t>(0x80 | (channel & 0x0F)), note, velocity});
}

MidiScript &MidiScript::SysEx(BusTime due, uint8_t cable, std::span<const uint8_t> message) {
  // Both F0 and F7 must be present, so at least 2 bytes.
  if (message.size() < 2 || message.front() != 0xF0 || message.back() != 0xF7)
    throw std::invalid_argument("a SysEx message runs from F0 to F7");
  size_t at = 0;
  // Three-byte SysExStart packets continue while more than three bytes remain, so the final packet
  // carries 1 to 3 bytes ending in F7. F0 01 02 03 F7 gives F0 01 02 and then 03 F7 as a two-byte
  // end; a six-byte message ends with a three-byte packet.
  while (message.size() - at > 3) {
    Packet(due, {Header(cable, Cin::SysExStart), message[at], message[at + 1], message[at + 2]});
    at += 3;
  }
  size_t left = message.size() - at;
  static constexpr uint8_t ends[] = {Cin::SingleCommon, Cin::SysExEnd2, Cin::SysExEnd3};
  // ends is indexed by the number of bytes left, 1 to 3.
  MidiPacket last{Header(cable, ends[left - 1]), 0, 0, 0};
  for (size_t i = 0; i < left; ++i) last[1 + i] = message[at + i];
  return Packet(due, last);
}

MidiScript &MidiScript::RealTime(BusTime due, uint8_t cable, uint8_t status, uint8_t cin) {
  // The status byte must be F8 or above, with one of the two single-byte code indexes.
  if (status < 0xF8 || (cin != Cin::SingleByte && cin != Cin::SingleCommon))
    throw std::invalid_argument("real-time bytes are F8..FF with code index 5 or 0xF");
  return Packet(due, {Header(cable, cin), status, 0, 0});
}

MidiScript &MidiScript::Packet(BusTime due, MidiPacket packet) {
  // Packets keep the order of the calls; nothing here sorts them by due time.
  packets_.push_back({due, packet});
  return *this;
}

}  // namespace Simulator
