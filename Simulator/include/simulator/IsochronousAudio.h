// The device's isochronous audio: the capture IN endpoint is the clock, so
// each IN packet carries the samples the device clock produced during the
// packet's bus interval (with a configurable drift); OUT packets are consumed
// whole and recorded per channel. Capture content is a channel-tagged ramp,
// or, with loopback, the playback channels the host sent. Tests can inject
// packet sizes, empty packets and failed packets into the IN stream.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include <simulator/Transfer.h>

namespace Simulator {

// One packet as the device saw it: its bus interval's start and its samples
// (0 for an empty or failed IN packet).
struct IsoPacketRecord {
  BusTime start = 0;
  uint32_t samples = 0;
};

struct InjectedPacket {
  enum class Kind { Samples, Empty, Failed };
  Kind kind = Kind::Samples;
  uint32_t samples = 0;  // for Kind::Samples
};

class IsochronousAudio {
 public:
  // Capture channels 0 .. LoopbackChannels-1 return playback channels with
  // loopback on.
  static constexpr uint32_t LoopbackChannels = 6;
  // The loopback's latency, the analogue path's, enough to ride out the
  // packet-size jitter at every rate: the first playback frame of a stream
  // comes back exactly this many device clock ticks after the tick its
  // packet began at, and every later frame one tick after the one before.
  // When playback runs out, or fewer than LoopbackLowWaterFrames are left at
  // a packet (frames lost on the way; a packet's jitter never takes that
  // many), it drops what is left and starts so again with the next frame,
  // so the latency stays what it was.
  static constexpr size_t LoopbackLatencyFrames = 256;
  static constexpr size_t LoopbackLowWaterFrames = LoopbackLatencyFrames / 2;
  // A packet that begins more than this after the latest one began (in
  // either direction) finds the stream stopped meanwhile: the host stopped
  // polling it. Streaming packets follow one another without a gap.
  static constexpr BusTime StreamGap = BusTimePerMillisecond;

  IsochronousAudio(uint32_t captureChannels, uint32_t playbackChannels, uint32_t subslotBytes);

  // The device clock runs this many parts per million fast (negative: slow).
  void SetDriftPpm(int32_t ppm) { driftPpm_ = ppm; }
  void SetLoopback(bool on) { loopback_ = on; }
  // The next IN packets the device sends, in order, replace what the clock
  // would give.
  void Inject(InjectedPacket packet, uint32_t count = 1);

  // One IN packet for the bus interval [start, start + length) with the
  // clock at `rate` since `epoch`. A packet larger than `data` fails (the
  // device would babble), as does an injected failed packet (Stall).
  TransferResult In(BusTime start, BusTime length, uint32_t rate, BusTime epoch, std::span<uint8_t> data);
  // One OUT packet beginning at `start`, the clock at `rate` since `epoch`:
  // every byte is taken; whole sample frames are recorded.
  TransferResult Out(BusTime start, uint32_t rate, BusTime epoch, std::span<const uint8_t> data);

  // The capture ramp: channel in the top nibble, frame count below it, in
  // the 24 significant bits of a 4-byte subslot.
  static int32_t RampSample(uint32_t channel, uint64_t frame);

  // Packets in bus order.
  const std::deque<IsoPacketRecord> &InPackets() const { return inPackets_; }
  const std::deque<IsoPacketRecord> &OutPackets() const { return outPackets_; }
  const std::deque<int32_t> &Playback(uint32_t channel) const { return playback_.at(channel); }
  uint64_t CapturedFrames() const { return capturedFrames_; }
  uint32_t StrayOutBytes() const { return strayOutBytes_; }
  // Capture frames the loopback had no playback frame for once it ran.
  uint64_t LoopbackUnderruns() const { return loopbackUnderruns_; }

 private:
  uint64_t ClockSamples(BusTime t, uint32_t rate, BusTime epoch) const;
  // A device drops what its loop holds when its stream stops (a gap in the
  // packets) and when its clock restarts (a new rate or source).
  void FollowStream(BusTime start, BusTime epoch);
  void DropLoop();

  uint32_t captureChannels_;
  uint32_t playbackChannels_;
  uint32_t subslotBytes_;
  int32_t driftPpm_ = 0;
  bool loopback_ = false;
  std::deque<InjectedPacket> injected_;
  uint64_t capturedFrames_ = 0;
  // What the device keeps of its stream since it came, in deques: packets
  // are taken on the kernel's real-time threads, where a vector's growth
  // would copy and fault in a megabyte at once, late for the next frame.
  std::deque<IsoPacketRecord> inPackets_;
  std::deque<IsoPacketRecord> outPackets_;
  std::vector<std::deque<int32_t>> playback_;
  // Playback frames not yet returned on the capture side (loopback).
  std::deque<std::vector<int32_t>> loopbackQueue_;
  bool loopbackPrimed_ = false;
  // The stream the loop follows: the clock's epoch and the latest packet's
  // start; the clock tick the loop's first frame's packet began at, until
  // the loop returns it.
  std::optional<BusTime> streamEpoch_;
  std::optional<BusTime> latestStart_;
  std::optional<uint64_t> playbackStartTick_;
  uint64_t loopbackUnderruns_ = 0;
  uint32_t strayOutBytes_ = 0;
};

// Implicit feedback as the device sees it: every OUT packet starting at or
// after `from` carries the size of the IN packet that started `delay`
// earlier, replaced by `nominal` when it lies more than `limit` away (no
// limit when absent); an empty IN packet (0) stands for any size. The
// smallest such delay up to `maxDelay`, in whole packet intervals of
// `interval`, if any.
std::optional<BusTime> FeedbackDelay(const std::deque<IsoPacketRecord> &in, const std::deque<IsoPacketRecord> &out,
                                     uint32_t nominal, std::optional<uint32_t> limit, BusTime from, BusTime interval,
                                     BusTime maxDelay);

}  // namespace Simulator
