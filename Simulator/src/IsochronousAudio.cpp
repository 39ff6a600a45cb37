#include <simulator/IsochronousAudio.h>

#include <cstring>

namespace Simulator {

namespace {

constexpr int64_t PpmScale = 1'000'000;
constexpr int64_t BusTimePerSecond = 1000 * BusTimePerMillisecond;

void StoreSample(uint8_t *at, int32_t value, uint32_t bytes) {
  // Little-endian subslot holding the sample's most significant bytes.
  uint32_t word = static_cast<uint32_t>(value);
  for (uint32_t b = 0; b < bytes; ++b) at[b] = static_cast<uint8_t>(word >> (8 * (4 - bytes + b)));
}

int32_t LoadSample(const uint8_t *at, uint32_t bytes) {
  uint32_t word = 0;
  for (uint32_t b = 0; b < bytes; ++b) word |= static_cast<uint32_t>(at[b]) << (8 * (4 - bytes + b));
  return static_cast<int32_t>(word);
}

}  // namespace

IsochronousAudio::IsochronousAudio(uint32_t captureChannels, uint32_t playbackChannels, uint32_t subslotBytes)
    : captureChannels_(captureChannels),
      playbackChannels_(playbackChannels),
      subslotBytes_(subslotBytes),
      playback_(playbackChannels) {}

void IsochronousAudio::Inject(InjectedPacket packet, uint32_t count) { injected_.insert(injected_.end(), count, packet); }

int32_t IsochronousAudio::RampSample(uint32_t channel, uint64_t frame) {
  return static_cast<int32_t>((channel & 0x7) << 28 | (frame & 0xFFFFF) << 8);
}

// Whole samples the clock produced from `epoch` to `t`; exact integer
// arithmetic, so every run and every packet boundary gives the same sizes.
uint64_t IsochronousAudio::ClockSamples(BusTime t, uint32_t rate, BusTime epoch) const {
  if (t <= epoch) return 0;
  unsigned __int128 scaled = static_cast<unsigned __int128>(t - epoch) * rate * static_cast<uint64_t>(PpmScale + driftPpm_);
  return static_cast<uint64_t>(scaled / (static_cast<unsigned __int128>(BusTimePerSecond) * PpmScale));
}

TransferResult IsochronousAudio::In(BusTime start, BusTime length, uint32_t rate, BusTime epoch,
                                    std::span<uint8_t> data) {
  uint64_t frames = ClockSamples(start + length, rate, epoch) - ClockSamples(start, rate, epoch);
  if (!injected_.empty()) {
    InjectedPacket packet = injected_.front();
    injected_.pop_front();
    if (packet.kind != InjectedPacket::Kind::Samples) {
      inSizes_.push_back(0);
      return packet.kind == InjectedPacket::Kind::Empty ? TransferResult::Done(0) : TransferResult::Stalled();
    }
    frames = packet.samples;
  }
  uint32_t frameBytes = captureChannels_ * subslotBytes_;
  if (frames * frameBytes > data.size()) {
    inSizes_.push_back(0);
    return TransferResult::Stalled();
  }
  uint8_t *at = data.data();
  for (uint64_t f = 0; f < frames; ++f, ++capturedFrames_) {
    std::vector<int32_t> returned;
    if (loopback_ && !loopbackQueue_.empty()) {
      returned = std::move(loopbackQueue_.front());
      loopbackQueue_.pop_front();
    }
    for (uint32_t c = 0; c < captureChannels_; ++c, at += subslotBytes_) {
      int32_t value = RampSample(c, capturedFrames_);
      if (loopback_ && c < LoopbackChannels) value = c < returned.size() ? returned[c] : 0;
      StoreSample(at, value, subslotBytes_);
    }
  }
  inSizes_.push_back(static_cast<uint32_t>(frames));
  return TransferResult::Done(static_cast<uint32_t>(frames * frameBytes));
}

TransferResult IsochronousAudio::Out(std::span<const uint8_t> data) {
  uint32_t frameBytes = playbackChannels_ * subslotBytes_;
  size_t frames = data.size() / frameBytes;
  strayOutBytes_ += static_cast<uint32_t>(data.size() % frameBytes);
  const uint8_t *at = data.data();
  for (size_t f = 0; f < frames; ++f) {
    std::vector<int32_t> frame(playbackChannels_);
    for (uint32_t c = 0; c < playbackChannels_; ++c, at += subslotBytes_) {
      frame[c] = LoadSample(at, subslotBytes_);
      playback_[c].push_back(frame[c]);
    }
    if (loopback_) loopbackQueue_.push_back(std::move(frame));
  }
  outSizes_.push_back(static_cast<uint32_t>(frames));
  return TransferResult::Done(static_cast<uint32_t>(data.size()));
}

std::optional<size_t> FeedbackShift(std::span<const uint32_t> in, std::span<const uint32_t> out, uint32_t nominal,
                                    std::optional<uint32_t> limit, size_t skip, size_t maxShift) {
  for (size_t shift = 0; shift < maxShift; ++shift) {
    bool follows = skip < out.size();
    for (size_t j = skip; follows && j < out.size(); ++j) {
      if (j + shift >= in.size()) {
        follows = false;
        break;
      }
      uint32_t v = in[j + shift];
      if (v == 0) continue;
      if (limit && (v + *limit < nominal || v > nominal + *limit)) v = nominal;
      follows = out[j] == v;
    }
    if (follows) return shift;
  }
  return std::nullopt;
}

}  // namespace Simulator
