/*
 * Models the isochronous audio streams: In fills capture packets and Out consumes playback
 * packets. Both are sized by a sample clock built from the bus time since the clock's last
 * restart, a rate and a drift in ppm. Capture carries a per-channel ramp, or with loopback on, its
 * first channels echo played frames after a fixed latency through loopbackQueue_. FollowStream
 * runs at the start of each transfer and resets the loop when the epoch changes or packets pause
 * beyond StreamGap. Injected packets override the next captures, and every transfer is logged for
 * FeedbackDelay to search.
 */
#include <simulator/IsochronousAudio.h>

#include <algorithm>
#include <map>

namespace Simulator {

namespace {

constexpr int64_t PpmScale = 1'000'000;
constexpr int64_t BusTimePerSecond = 1000 * BusTimePerMillisecond;

void StoreSample(uint8_t *at, int32_t value, uint32_t bytes) {
  // Little-endian subslot holding the sample's most significant bytes.
  uint32_t word = static_cast<uint32_t>(value);
  // With 3 bytes the value 0x12345678 is written as 56 34 12: the top bytes are kept and the
  // lowest is dropped.
  for (uint32_t b = 0; b < bytes; ++b) at[b] = static_cast<uint8_t>(word >> (8 * (4 - bytes + b)));
}

int32_t LoadSample(const uint8_t *at, uint32_t bytes) {
  uint32_t word = 0;
  // Reading back fills the top bytes and leaves the low ones 0, so 56 34 12 gives 0x12345600.
  for (uint32_t b = 0; b < bytes; ++b) word |= static_cast<uint32_t>(at[b]) << (8 * (4 - bytes + b));
  return static_cast<int32_t>(word);
}

}  // namespace

IsochronousAudio::IsochronousAudio(uint32_t captureChannels, uint32_t playbackChannels, uint32_t subslotBytes)
    : captureChannels_(captureChannels),
      playbackChannels_(playbackChannels),
      subslotBytes_(subslotBytes),
      playback_(playbackChannels) {}

void IsochronousAudio::Inject(InjectedPacket packet, uint32_t count) {
  injected_.insert(injected_.end(), count, packet);
}

int32_t IsochronousAudio::RampSample(uint32_t channel, uint64_t frame) {
  // The channel goes in bits 28 to 30 and the frame counter's low 20 bits in bits 8 to 27. The low
  // byte stays 0, so a ramp sample passes a 3- or 4-byte subslot unchanged and repeats every 2^20
  // frames.
  return static_cast<int32_t>((channel & 0x7) << 28 | (frame & 0xFFFFF) << 8);
}

// Whole samples the clock produced from `epoch` to `t`; exact integer
// arithmetic, so every run and every packet boundary gives the same sizes.
uint64_t IsochronousAudio::ClockSamples(BusTime t, uint32_t rate, BusTime epoch) const {
  // Times at or before the epoch give 0, so counting starts at the clock's restart.
  if (t <= epoch) return 0;
  // 128-bit arithmetic keeps the product of elapsed time, rate and the ppm factor from
  // overflowing; a positive driftPpm_ makes the clock run fast. At 44100 Hz without drift each
  // millisecond adds 44.1 samples, floored: 1 ms gives 44 and 10 ms gives 441.
  unsigned __int128 scaled =
      static_cast<unsigned __int128>(t - epoch) * rate * static_cast<uint64_t>(PpmScale + driftPpm_);
  return static_cast<uint64_t>(scaled / (static_cast<unsigned __int128>(BusTimePerSecond) * PpmScale));
}

void IsochronousAudio::DropLoop() {
  // Forgetting the queued frames and the pending start tick means the loop must fill and wait the
  // whole latency again.
  loopbackQueue_.clear();
  loopbackPrimed_ = false;
  playbackStartTick_.reset();
}

void IsochronousAudio::FollowStream(BusTime start, BusTime epoch) {
  // A new epoch means the clock restarted, and a start more than StreamGap after the latest one
  // means the stream paused; either way the loop starts again from nothing.
  if (streamEpoch_ != epoch || (latestStart_ && start > *latestStart_ + StreamGap)) {
    DropLoop();
    latestStart_.reset();
  }
  streamEpoch_ = epoch;
  // latestStart_ keeps the largest start seen, so a packet arriving out of order does not move it
  // back.
  latestStart_ = latestStart_ ? std::max(*latestStart_, start) : start;
}

TransferResult IsochronousAudio::In(BusTime start, BusTime length, uint32_t rate, BusTime epoch,
                                    std::span<uint8_t> data) {
  FollowStream(start, epoch);
  const uint64_t firstTick = ClockSamples(start, rate, epoch);
  // Taking the difference of two cumulative counts carries fractions forward: at 44100 Hz, 1 ms
  // packets give nine of 44 frames and one of 45 in every 10 ms.
  uint64_t frames = ClockSamples(start + length, rate, epoch) - firstTick;
  // Each capture transfer consumes one injected packet. Empty answers with zero bytes and any
  // other non-sample kind stalls, both logged as zero frames; a Samples packet only replaces the
  // frame count.
  if (!injected_.empty()) {
    InjectedPacket packet = injected_.front();
    injected_.pop_front();
    if (packet.kind != InjectedPacket::Kind::Samples) {
      inPackets_.push_back({start, 0});
      return packet.kind == InjectedPacket::Kind::Empty ? TransferResult::Done(0) : TransferResult::Stalled();
    }
    frames = packet.samples;
  }
  uint32_t frameBytes = captureChannels_ * subslotBytes_;
  // A frame count that does not fit the host's buffer stalls rather than writing part of a packet.
  if (frames * frameBytes > data.size()) {
    inPackets_.push_back({start, 0});
    return TransferResult::Stalled();
  }
  uint8_t *at = data.data();
  // Like a device's playback FIFO, the loopback starts afresh when playback
  // ran out or lost more frames than packet-size jitter explains, rather
  // than returning what follows sooner: it drops what is left, and the next
  // frame to come is held for the whole latency.
  if (loopbackPrimed_ && loopbackQueue_.size() < LoopbackLowWaterFrames) DropLoop();
  // capturedFrames_ runs on across packets, so the ramp continues without a break from one packet
  // to the next.
  for (uint64_t f = 0; f < frames; ++f, ++capturedFrames_) {
    std::vector<int32_t> returned;
    // The loop's first frame comes back at the latency on the clock, not
    // once enough happen to be queued: the packet sizes would move it.
    if (playbackStartTick_ && firstTick + f >= *playbackStartTick_ + LoopbackLatencyFrames) {
      loopbackPrimed_ = true;
      playbackStartTick_.reset();
    }
    // Running dry while primed counts an underrun and resets the loop, so the next played frame
    // waits the full latency again.
    if (loopbackPrimed_ && loopbackQueue_.empty()) {
      ++loopbackUnderruns_;
      DropLoop();
    } else if (loopbackPrimed_) {
      returned = std::move(loopbackQueue_.front());
      loopbackQueue_.pop_front();
    }
    for (uint32_t c = 0; c < captureChannels_; ++c, at += subslotBytes_) {
      int32_t value = RampSample(c, capturedFrames_);
      // Only the first LoopbackChannels channels echo; when no frame came back they carry 0 rather
      // than the ramp.
      if (loopback_ && c < LoopbackChannels) value = c < returned.size() ? returned[c] : 0;
      StoreSample(at, value, subslotBytes_);
    }
  }
  inPackets_.push_back({start, static_cast<uint32_t>(frames)});
  return TransferResult::Done(static_cast<uint32_t>(frames * frameBytes));
}

TransferResult IsochronousAudio::Out(BusTime start, uint32_t rate, BusTime epoch, std::span<const uint8_t> data) {
  FollowStream(start, epoch);
  uint32_t frameBytes = playbackChannels_ * subslotBytes_;
  // Bytes beyond the last whole frame are only counted in strayOutBytes_, yet the whole transfer
  // is reported as accepted.
  size_t frames = data.size() / frameBytes;
  // Latency is timed from the clock tick of the first playback packet reaching an idle loop; later
  // packets leave that tick alone while frames are queued.
  if (loopback_ && frames > 0 && loopbackQueue_.empty() && !loopbackPrimed_)
    playbackStartTick_ = ClockSamples(start, rate, epoch);
  strayOutBytes_ += static_cast<uint32_t>(data.size() % frameBytes);
  const uint8_t *at = data.data();
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t *first = at;
    for (uint32_t c = 0; c < playbackChannels_; ++c, at += subslotBytes_)
      playback_[c].push_back(LoadSample(at, subslotBytes_));
    if (!loopback_) continue;
    // Each queued loopback frame holds all playback channels, of which In echoes only the first
    // LoopbackChannels.
    std::vector<int32_t> &frame = loopbackQueue_.emplace_back(playbackChannels_);
    for (uint32_t c = 0; c < playbackChannels_; ++c) frame[c] = LoadSample(first + c * subslotBytes_, subslotBytes_);
  }
  outPackets_.push_back({start, static_cast<uint32_t>(frames)});
  return TransferResult::Done(static_cast<uint32_t>(data.size()));
}

// Looks for the smallest multiple of interval, up to maxDelay, by which every OUT packet starting
// at or after from follows an IN packet: one must have started exactly that much earlier, with an
// equal frame count. IN packets of 0 frames accept any OUT size. With limit, IN counts further
// than limit from nominal count as nominal: nominal 48 and limit 2 turn 45 into 48 but leave 47.
// With no OUT packet at or after from, nothing is checked and the result is nullopt.
std::optional<BusTime> FeedbackDelay(const std::deque<IsoPacketRecord> &in, const std::deque<IsoPacketRecord> &out,
                                     uint32_t nominal, std::optional<uint32_t> limit, BusTime from, BusTime interval,
                                     BusTime maxDelay) {
  std::map<BusTime, uint32_t> sizes;
  // Keyed by start time, so a later IN packet with the same start replaces an earlier one.
  for (const IsoPacketRecord &p : in) sizes[p.start] = p.samples;
  for (BusTime delay = 0; delay <= maxDelay; delay += interval) {
    bool follows = false;
    for (const IsoPacketRecord &p : out) {
      if (p.start < from) continue;
      auto found = sizes.find(p.start - delay);
      follows = found != sizes.end();
      if (!follows) break;
      uint32_t v = found->second;
      if (v == 0) continue;
      if (limit && (v + *limit < nominal || v > nominal + *limit)) v = nominal;
      follows = p.samples == v;
      if (!follows) break;
    }
    if (follows) return delay;
  }
  return std::nullopt;
}

}  // namespace Simulator
