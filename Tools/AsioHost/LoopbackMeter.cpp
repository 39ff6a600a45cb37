#include "LoopbackMeter.h"

#include <platform/Scheduling.h>

namespace AsioHost {

namespace {

constexpr uint64_t kFrameMask = 0xFFFFF;
constexpr long kChannelsStamped = 8;
// Set in every host sample: never silence, and never a device's own
// test signal of the same layout without it.
constexpr uint32_t kHostMark = 0x80000000u;
// Frames a sample may be in flight when no round trip has been found yet.
constexpr int64_t kUnknownRoundTripBound = 8192;

}  // namespace

int32_t LoopbackMeter::RampSample(long channel, uint64_t frame) {
  return static_cast<int32_t>(kHostMark | static_cast<uint32_t>(channel & 0x7) << 28 |
                              static_cast<uint32_t>(frame & kFrameMask) << 8);
}

LoopbackMeter::LoopbackMeter(const ASIOBufferInfo *buffers, long count, long size, uint64_t target)
    : m_size(size), m_target(target), m_reached(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  for (long i = 0; i < count; ++i)
    if (!buffers[i].isInput && buffers[i].channelNum >= 0) m_outputs.push_back(buffers[i]);
  for (long i = 0; i < count; ++i) {
    if (!buffers[i].isInput || buffers[i].channelNum < 0 || buffers[i].channelNum >= kChannelsStamped) continue;
    for (const ASIOBufferInfo &output : m_outputs)
      if (output.channelNum == buffers[i].channelNum)
        m_pairs.push_back({{static_cast<int32_t *>(buffers[i].buffers[0]), static_cast<int32_t *>(buffers[i].buffers[1])},
                           {static_cast<int32_t *>(output.buffers[0]), static_cast<int32_t *>(output.buffers[1])},
                           buffers[i].channelNum});
  }
}

LoopbackMeter::~LoopbackMeter() {
  if (m_reached) CloseHandle(m_reached);
}

bool LoopbackMeter::WaitForTarget(DWORD milliseconds) const {
  return m_reached && WaitForSingleObject(m_reached, milliseconds) == WAIT_OBJECT_0;
}

void LoopbackMeter::Check(const Pair &pair, const int32_t *samples, uint64_t firstFrame) {
  uint64_t checked = 0, mismatches = 0;
  for (long i = 0; i < m_size; ++i) {
    const uint64_t frame = firstFrame + static_cast<uint64_t>(i);
    const int32_t value = samples[i];
    int64_t roundTrip = m_current;
    if (roundTrip < 0) {
      // Silence, or the device's own signal, until the host's samples
      // of this channel come back.
      const uint32_t word = static_cast<uint32_t>(value);
      if ((word & (kHostMark | 0xFF)) != kHostMark || static_cast<long>((word >> 28) & 0x7) != pair.channel) continue;
      roundTrip = static_cast<int64_t>((frame - ((word >> 8) & kFrameMask)) & kFrameMask);
      Found(roundTrip);
    }
    const bool sent = frame >= static_cast<uint64_t>(roundTrip);
    const int32_t expected = sent ? RampSample(pair.channel, frame - static_cast<uint64_t>(roundTrip)) : 0;
    ++(value == expected ? checked : mismatches);
  }
  m_checked.fetch_add(checked);
  m_mismatches.fetch_add(mismatches);
}

void LoopbackMeter::Found(int64_t roundTrip) {
  m_current = roundTrip;
  m_roundTrip.store(roundTrip);
  if (m_smallest.load() < 0 || roundTrip < m_smallest.load()) m_smallest.store(roundTrip);
  if (roundTrip > m_largest.load()) m_largest.store(roundTrip);
}

void LoopbackMeter::Switch(long index, int64_t position) {
  const long half = index != 0 ? 1 : 0;
  const uint64_t switches = m_switches.load(std::memory_order_relaxed);
  if (position >= 0 && m_lastPosition >= 0 && position != m_lastPosition + m_size) {
    // What left before the break comes back at the old count: let it
    // drain (the longest round trip seen, or a bound, and two halves).
    m_resyncs.fetch_add(1);
    m_current = -1;
    const int64_t inFlight = m_largest.load() >= 0 ? m_largest.load() : kUnknownRoundTripBound;
    m_draining = static_cast<uint64_t>(inFlight / m_size) + 3;
  }
  m_lastPosition = position;
  const uint64_t firstFrame = switches * static_cast<uint64_t>(m_size);
  if (switches == 0) {
    const platform::MmThreadClass mmClass = platform::CurrentMmThreadClass();
    m_scheduling = {mmClass.task, mmClass.priority, GetThreadPriority(GetCurrentThread()),
                    platform::TimerPeriodRequests(1)};
  }
  if (m_draining > 0)
    --m_draining;
  else
    for (const Pair &pair : m_pairs) Check(pair, pair.input[half], firstFrame);
  for (const ASIOBufferInfo &output : m_outputs) {
    auto *samples = static_cast<int32_t *>(output.buffers[half]);
    for (long i = 0; i < m_size; ++i)
      samples[i] = RampSample(output.channelNum, firstFrame + static_cast<uint64_t>(i));
  }
  if (m_switches.fetch_add(1) + 1 == m_target && m_reached) SetEvent(m_reached);
}

}  // namespace AsioHost
