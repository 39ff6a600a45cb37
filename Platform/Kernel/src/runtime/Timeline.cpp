/*
 * Holds timed actions in a map ordered by (due, kind, id) and a second map from id to key, so
 * Cancel finds an entry without a scan. Each method takes the timeline's own lock, and PopDue
 * hands out one action at a time in due order.
 */
#include <kernel/Timeline.h>

namespace Kernel {

Timeline::Id Timeline::Schedule(LONGLONG due, TimelineKind kind, Action action) {
  std::lock_guard guard(lock_);
  Id id = next_++;
  // Ids come from a counter, so keys are unique; equal due times order by kind, then by scheduling
  // order.
  Key key{due, static_cast<int>(kind), id};
  entries_.emplace(key, std::move(action));
  keys_.emplace(id, key);
  return id;
}

bool Timeline::Cancel(Id id) {
  std::lock_guard guard(lock_);
  auto found = keys_.find(id);
  // An id already popped or cancelled is no longer in keys_ and returns false.
  if (found == keys_.end()) return false;
  entries_.erase(found->second);
  keys_.erase(found);
  return true;
}

std::optional<LONGLONG> Timeline::NextDue() const {
  std::lock_guard guard(lock_);
  if (entries_.empty()) return std::nullopt;
  return std::get<0>(entries_.begin()->first);
}

bool Timeline::PopDue(LONGLONG limit, LONGLONG &due, Action &action) {
  std::lock_guard guard(lock_);
  // Only the earliest entry, and only if due <= limit: with entries at 100 and 200 and limit 150,
  // the first call pops 100 and the second returns false.
  if (entries_.empty() || std::get<0>(entries_.begin()->first) > limit) return false;
  auto first = entries_.begin();
  due = std::get<0>(first->first);
  action = std::move(first->second);
  keys_.erase(std::get<2>(first->first));
  entries_.erase(first);
  return true;
}

size_t Timeline::Size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

}  // namespace Kernel
