/*
 * Emulates the device's MIDI function over bulk transfers. Out splits host data into 4-byte
 * packets and files them by cable, In returns queued packets whose due time has come, and Play
 * queues a MidiScript. Packets are kept in wire form, which in the Vendor format moves the header
 * byte to the end.
 */
#include <simulator/MidiFunction.h>

#include <algorithm>

namespace Simulator {

MidiFunction::MidiFunction(MidiWireFormat format, uint16_t maxPacket) : format_(format), maxPacket_(maxPacket) {}

MidiPacket MidiFunction::ToWire(const MidiPacket &p) const {
  if (format_ == MidiWireFormat::Standard) return p;
  uint8_t cable = p[0] >> 4;
  // Vendor wire form puts the three MIDI bytes first, then the cable in the high nibble with the
  // MIDI byte count from MidiBytesForCin in place of the code index.
  return {p[1], p[2], p[3], static_cast<uint8_t>(cable << 4 | MidiBytesForCin(p[0]))};
}

uint8_t MidiFunction::CableOf(const MidiPacket &wire) const {
  return format_ == MidiWireFormat::Standard ? wire[0] >> 4 : wire[3] >> 4;
}

void MidiFunction::Play(const MidiScript &script) {
  for (const ScriptedPacket &s : script.Packets()) queue_.emplace(s.due, ToWire(s.packet));
}

TransferResult MidiFunction::Out(std::span<const uint8_t> data, BusTime now) {
  size_t whole = data.size() / 4 * 4;
  for (size_t at = 0; at < whole; at += 4) {
    MidiPacket p{data[at], data[at + 1], data[at + 2], data[at + 3]};
    received_[CableOf(p)].push_back(p);
    // An echo is queued due at once and in its received wire form, so the next In returns it
    // unchanged.
    if (echo_) queue_.emplace(now, p);
  }
  // Trailing bytes that do not make a whole packet are counted in stray_, yet the whole transfer
  // is still acknowledged.
  stray_ += data.size() - whole;
  return TransferResult::Done(static_cast<uint32_t>(data.size()));
}

TransferResult MidiFunction::In(std::span<uint8_t> data, BusTime now) {
  // Room is counted in whole packets and capped by maxPacket_: a 512-byte buffer with a maxPacket_
  // of 64 takes at most 16 packets.
  size_t room = std::min<size_t>(data.size(), maxPacket_) / 4;
  size_t n = 0;
  while (n < room && !queue_.empty() && queue_.begin()->first <= now) {
    std::copy(queue_.begin()->second.begin(), queue_.begin()->second.end(), data.begin() + 4 * n);
    queue_.erase(queue_.begin());
    ++n;
  }
  // When nothing is due the answer is NAK, so the host retries, rather than a zero-length
  // completion.
  if (n == 0) return {Outcome::Nak, 0};
  return TransferResult::Done(static_cast<uint32_t>(4 * n));
}

std::optional<BusTime> MidiFunction::NextInDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first;
}

std::vector<MidiPacket> MidiFunction::Received(uint8_t cable) const {
  auto it = received_.find(cable);
  // Returns a copy; an unknown cable gives an empty list.
  return it == received_.end() ? std::vector<MidiPacket>{} : it->second;
}

size_t MidiFunction::ReceivedCount(uint8_t cable) const {
  auto it = received_.find(cable);
  return it == received_.end() ? 0 : it->second.size();
}

}  // namespace Simulator
