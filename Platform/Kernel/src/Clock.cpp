/*
 * Keeps a kernel time in 100-nanosecond units that only moves forward, and once a frame has
 * started it extends that time between frames using steady-clock time. StartFrame is the writer of
 * a sequence lock over the frame time and its wall-clock start. Now and Frame are readers that
 * retry until they see an even sequence that is unchanged across their loads. Set only raises the
 * time, and also raises the mirror counter when one is attached.
 */
#include "Clock.h"

#include <algorithm>

namespace Kernel {

namespace {
int64_t WallNs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

LONGLONG Clock::Now() const {
  // Before the first StartFrame there is no wall reference, so the stored time is returned as is.
  if (!realTime_.load(std::memory_order_acquire)) return now_.load(std::memory_order_acquire);
  for (;;) {
    uint64_t before = sequence_.load(std::memory_order_acquire);
    LONGLONG frame = now_.load(std::memory_order_acquire);
    int64_t wall = frameWallNs_.load(std::memory_order_acquire);
    if ((before & 1) == 0 && sequence_.load(std::memory_order_acquire) == before) {
      // Wall nanoseconds since the frame started become 100 ns units; for example, 2,500 ns
      // elapsed adds 25.
      int64_t elapsed = (WallNs(std::chrono::steady_clock::now()) - wall) / 100;
      elapsed = std::max<int64_t>(elapsed, 0);
      // Unless the clock follows the wall, the added time is capped below one frame, so the result
      // stays inside the current frame.
      return frame + (followsWall_ ? elapsed : std::min<int64_t>(elapsed, TimeUnitsPerFrame - 1));
    }
  }
}

void Clock::Frame(LONGLONG &now, std::chrono::steady_clock::time_point &wall) const {
  for (;;) {
    uint64_t before = sequence_.load(std::memory_order_acquire);
    now = now_.load(std::memory_order_acquire);
    int64_t wallNs = frameWallNs_.load(std::memory_order_acquire);
    if ((before & 1) == 0 && sequence_.load(std::memory_order_acquire) == before) {
      wall = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wallNs));
      return;
    }
  }
}

void Clock::Set(LONGLONG now) {
  LONGLONG current = now_.load(std::memory_order_relaxed);
  // The loop retries until now_ is at least now. A lower or equal value leaves now_ untouched.
  while (now > current && !now_.compare_exchange_weak(current, now, std::memory_order_acq_rel))
    ;
  if (mirror_ != nullptr && now > current) {
    int64_t published = mirror_->load(std::memory_order_relaxed);
    while (now > published && !mirror_->compare_exchange_weak(published, now, std::memory_order_acq_rel))
      ;
  }
}

void Clock::StartFrame(LONGLONG now, std::chrono::steady_clock::time_point wall) {
  // The first increment makes the sequence odd, so readers retry while the fields change; the
  // second makes it even again.
  sequence_.fetch_add(1, std::memory_order_acq_rel);
  now_.store(now, std::memory_order_release);
  frameWallNs_.store(WallNs(wall), std::memory_order_release);
  realTime_.store(true, std::memory_order_release);
  sequence_.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace Kernel
