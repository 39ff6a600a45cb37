/*
 * Builds the verifier's lock-order graph under its own mutex. OnAcquire checks each held lock for
 * a cycle and then adds an edge from it. Forget prunes any lock whose memory was freed.
 */
#include "LockOrder.h"

#include <cstdio>

namespace Kernel {

std::string LockOrder::OnAcquire(const void *lock, const std::vector<const void *> &held) {
  std::lock_guard guard(lock_);
  for (const void *owner : held) {
    // Re-taking the same lock adds no self-edge.
    if (owner == lock) continue;
    std::set<const void *> seen;
    // If the new lock already reaches the held one, an edge back would close a cycle. Each pair is
    // reported only once, and a report returns before any other held locks get an edge.
    if (Reaches(lock, owner, seen) && reported_.insert({owner, lock}).second) {
      char text[96];
      std::snprintf(text, sizeof text, "lock %p taken while holding %p, which was taken after it", lock, owner);
      return text;
    }
    edges_[owner].insert(lock);
  }
  return {};
}

bool LockOrder::Reaches(const void *from, const void *to, std::set<const void *> &seen) const {
  if (from == to) return true;
  // The seen set stops the recursion on cycles that are already in the graph.
  if (!seen.insert(from).second) return false;
  auto found = edges_.find(from);
  if (found == edges_.end()) return false;
  for (const void *next : found->second)
    if (Reaches(next, to, seen)) return true;
  return false;
}

void LockOrder::Forget(const void *base, size_t bytes) {
  auto inside = [&](const void *p) {
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
    // For example, base 0x1000 and bytes 16 cover 0x1000 to 0x100F, not 0x1010.
    return a >= b && a < b + bytes;
  };
  std::lock_guard guard(lock_);
  if (edges_.empty()) return;
  for (auto it = edges_.begin(); it != edges_.end();) {
    if (inside(it->first)) {
      it = edges_.erase(it);
      continue;
    }
    // Nodes outside the freed range lose only their edges that point into it.
    std::erase_if(it->second, inside);
    ++it;
  }
}

}  // namespace Kernel
