// The MIDI endpoints: the bulk (or, in the vendor layout, interrupt) IN
// endpoint hands out scripted packets once they are due and NAKs while none
// is; the bulk OUT endpoint records what the host sends, per cable, and in
// echo mode loops it back to IN.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <simulator/MidiScript.h>
#include <simulator/TavraOptions.h>
#include <simulator/Transfer.h>

namespace Simulator {

class MidiFunction {
 public:
  MidiFunction(MidiWireFormat format, uint16_t maxPacket);

  // Queues the script's packets, converted to the wire layout.
  void Play(const MidiScript &script);
  void SetEcho(bool on) { echo_ = on; }

  // One OUT transfer: whole 4-byte packets are recorded; bytes past the last
  // whole packet are counted as stray.
  TransferResult Out(std::span<const uint8_t> data, BusTime now);
  // One IN transfer: the due packets that fit in the buffer and one maximum
  // packet, or NAK.
  TransferResult In(std::span<uint8_t> data, BusTime now);
  // When the next queued packet becomes due, so the bus can retry a NAKed
  // transfer then rather than every frame.
  std::optional<BusTime> NextInDue() const;

  // OUT packets of a cable, as they were on the wire.
  std::vector<MidiPacket> Received(uint8_t cable) const;
  // How many there are, without the copy (a benchmark polls it each step).
  size_t ReceivedCount(uint8_t cable) const;
  size_t StrayBytes() const { return stray_; }
  size_t PendingIn() const { return queue_.size(); }
  // Unconfigure or reset: queued IN data is dropped.
  void DropPending() { queue_.clear(); }

 private:
  MidiPacket ToWire(const MidiPacket &standard) const;
  uint8_t CableOf(const MidiPacket &wire) const;

  MidiWireFormat format_;
  uint16_t maxPacket_;
  bool echo_ = false;
  std::multimap<BusTime, MidiPacket> queue_;  // equal times keep their order
  std::map<uint8_t, std::vector<MidiPacket>> received_;
  size_t stray_ = 0;
};

}  // namespace Simulator
