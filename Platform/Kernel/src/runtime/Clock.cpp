#include "Clock.h"

#include <algorithm>

namespace Kernel {

namespace {
int64_t WallNs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

void Clock::ReadFrame(LONGLONG &now, int64_t &wallNs) const {
  for (;;) {
    uint64_t generation = generation_.load();
    const FrameSlot &slot = frames_[generation & 1];
    now = slot.now.load();
    wallNs = slot.wallNs.load();
    if (generation_.load() == generation) return;
  }
}

LONGLONG Clock::Now() const {
  if (!realTime_.load(std::memory_order_acquire)) return now_.load(std::memory_order_acquire);
  LONGLONG frame;
  int64_t wall;
  ReadFrame(frame, wall);
  int64_t elapsed = (WallNs(std::chrono::steady_clock::now()) - wall) / 100;
  elapsed = std::max<int64_t>(elapsed, 0);
  return frame + (followsWall_ ? elapsed : std::min<int64_t>(elapsed, TimeUnitsPerFrame - 1));
}

void Clock::Frame(LONGLONG &now, std::chrono::steady_clock::time_point &wall) const {
  int64_t wallNs;
  ReadFrame(now, wallNs);
  wall = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wallNs));
}

void Clock::Set(LONGLONG now) {
  LONGLONG current = now_.load(std::memory_order_relaxed);
  while (now > current && !now_.compare_exchange_weak(current, now, std::memory_order_acq_rel))
    ;
  if (mirror_ != nullptr && now > current) {
    int64_t published = mirror_->load(std::memory_order_relaxed);
    while (now > published && !mirror_->compare_exchange_weak(published, now, std::memory_order_acq_rel))
      ;
  }
}

// The one writer (the clock thread) fills the slot readers are not told of,
// then flips to it; sequentially consistent, so that no reader sees the
// slot's new values while the generation it checks still names it.
void Clock::StartFrame(LONGLONG now, std::chrono::steady_clock::time_point wall) {
  uint64_t next = generation_.load() + 1;
  FrameSlot &slot = frames_[next & 1];
  slot.now.store(now);
  slot.wallNs.store(WallNs(wall));
  now_.store(now, std::memory_order_release);
  generation_.store(next);
  realTime_.store(true, std::memory_order_release);
}

}  // namespace Kernel
