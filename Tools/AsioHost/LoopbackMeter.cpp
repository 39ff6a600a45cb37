#include "LoopbackMeter.h"

#include <platform/Scheduling.h>

#include <algorithm>

namespace AsioHost {

namespace {

constexpr uint64_t kFrameMask = 0xFFFFF;
constexpr long kChannelsStamped = 8;
// Set in every host sample: never silence, and never a device's own
// test signal of the same layout without it.
constexpr uint32_t kHostMark = 0x80000000u;
// Frames a sample may be in flight when no round trip has been found yet.
constexpr int64_t kUnknownRoundTripBound = 8192;
// Switches in a row that read a larger lag before it counts as a break.
constexpr uint64_t kLateSwitchesForABreak = 8;
// The halves of every channel a round trip found must hold for: the one it
// was found in and two whole ones after it.
constexpr uint64_t kConfirmingHalves = 3;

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

// A round trip found on a returned sample is a candidate until two whole
// halves of every channel have come back at it: a half read while the
// device was already filling it again (a wake that came late within its
// own period) holds newer samples and names a round trip too short, and
// never holds for the halves after it.
void LoopbackMeter::Check(const Pair &pair, const int32_t *samples, uint64_t firstFrame) {
  uint64_t checked = 0, mismatches = 0;
  for (long i = 0; i < m_size; ++i) {
    const uint64_t frame = firstFrame + static_cast<uint64_t>(i);
    const int32_t value = samples[i];
    if (m_current < 0) {
      // Silence, or the device's own signal, until the host's samples
      // of this channel come back.
      const uint32_t word = static_cast<uint32_t>(value);
      if ((word & (kHostMark | 0xFF)) != kHostMark || static_cast<long>((word >> 28) & 0x7) != pair.channel) continue;
      m_current = static_cast<int64_t>((frame - ((word >> 8) & kFrameMask)) & kFrameMask);
      m_confirming = kConfirmingHalves;
    }
    const bool sent = frame >= static_cast<uint64_t>(m_current);
    const int32_t expected = sent ? RampSample(pair.channel, frame - static_cast<uint64_t>(m_current)) : 0;
    ++(value == expected ? checked : mismatches);
  }
  if (m_confirming > 0) {
    // A candidate that does not hold is dropped, its samples counted as
    // neither.
    if (mismatches > 0) m_current = -1;
    m_candidateChecked += checked;
    return;
  }
  m_checked.fetch_add(checked);
  m_mismatches.fetch_add(mismatches);
  Count(m_current, checked);
  if (mismatches > 0) {
    // The samples moved against the count: the round trip is sought again.
    m_resyncs.fetch_add(1);
    m_current = -1;
  }
}

// Keeps the round trips held by the most checked samples; a new one
// replaces the least held when the table is full.
void LoopbackMeter::Count(int64_t roundTrip, uint64_t checked) {
  Held *slot = &m_held[0];
  for (Held &held : m_held) {
    if (held.roundTrip == roundTrip) {
      slot = &held;
      break;
    }
    if (held.checked < slot->checked) slot = &held;
  }
  if (slot->roundTrip != roundTrip) *slot = {roundTrip, 0};
  slot->checked += checked;
  const Held *most = &m_held[0];
  for (const Held &held : m_held)
    if (held.checked > most->checked) most = &held;
  m_roundTrip.store(most->roundTrip);
}

void LoopbackMeter::Accept(int64_t roundTrip) {
  if (m_smallest.load() < 0 || roundTrip < m_smallest.load()) m_smallest.store(roundTrip);
  if (roundTrip > m_largest.load()) m_largest.store(roundTrip);
  m_checked.fetch_add(m_candidateChecked);
  Count(roundTrip, m_candidateChecked);
  m_candidateChecked = 0;
}

// What left before a break comes back at the old count: it drains (the
// longest round trip taken, or a bound, and three halves) before the round
// trip is sought again.
void LoopbackMeter::Break() {
  m_resyncs.fetch_add(1);
  m_current = -1;
  m_confirming = 0;
  m_candidateChecked = 0;
  const int64_t inFlight = m_largest.load() >= 0 ? m_largest.load() : kUnknownRoundTripBound;
  m_draining = static_cast<uint64_t>(inFlight / m_size) + 3;
}

// The device's position less the host's count of frames (its lag) is one
// constant while the host sees every half in time. A wake late within the
// kernel's periods reads a larger lag, and the switches that catch up bring
// it back: such a switch's input is not looked at (the device may be
// filling it again), and nothing else changes. A lag that stays larger
// (halves the host never saw) or becomes smaller (the kernel restarted the
// stream, which begins its position anew) breaks the count.
void LoopbackMeter::Switch(long index, int64_t position) {
  const long half = index != 0 ? 1 : 0;
  const uint64_t switches = m_switches.load(std::memory_order_relaxed);
  const uint64_t firstFrame = switches * static_cast<uint64_t>(m_size);
  bool late = false;
  if (position >= 0) {
    const int64_t lag = position - static_cast<int64_t>(firstFrame);
    if (!m_hasLag || lag < m_lag) {
      if (m_hasLag) Break();
      m_hasLag = true;
      m_lag = lag;
      m_lateSwitches = 0;
    } else if (lag > m_lag) {
      late = true;
      m_lowestLateLag = m_lateSwitches == 0 ? lag : std::min(m_lowestLateLag, lag);
      if (++m_lateSwitches == kLateSwitchesForABreak) {
        Break();
        m_lag = m_lowestLateLag;
        m_lateSwitches = 0;
      }
    } else {
      m_lateSwitches = 0;
    }
  }
  if (switches == 0) {
    const platform::MmThreadClass mmClass = platform::CurrentMmThreadClass();
    m_scheduling = {mmClass.task, mmClass.priority, GetThreadPriority(GetCurrentThread()),
                    platform::TimerPeriodRequests(1)};
  }
  if (m_draining > 0) {
    --m_draining;
  } else if (!late) {
    for (const Pair &pair : m_pairs) Check(pair, pair.input[half], firstFrame);
    if (m_current < 0) {
      m_confirming = 0;
      m_candidateChecked = 0;
    } else if (m_confirming > 0 && --m_confirming == 0) {
      Accept(m_current);
    }
  }
  for (const ASIOBufferInfo &output : m_outputs) {
    auto *samples = static_cast<int32_t *>(output.buffers[half]);
    for (long i = 0; i < m_size; ++i)
      samples[i] = RampSample(output.channelNum, firstFrame + static_cast<uint64_t>(i));
  }
  if (m_switches.fetch_add(1) + 1 == m_target && m_reached) SetEvent(m_reached);
}

}  // namespace AsioHost
