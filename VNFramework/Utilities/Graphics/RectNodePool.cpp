/*
 * Serves RectNode allocations from one malloc'd block of slots and falls back to the heap. Free
 * slot indices sit in a circular queue stored in the queueCell fields of the slots: Alloc takes
 * the index at head, and Free writes one at head plus freeCount. Alloc sets the pool up on its
 * first call, which it detects by peakCount being 0.
 */
#include "Utilities/Graphics/RectNodePool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace VN {

namespace {

// A slot: the node, then the queue cell of the same index.
struct Slot {
  RectNode node;
  // Queue cell i need not name slot i; it holds whatever index that queue position carries.
  DWORD queueCell;
};

struct PoolState {
  Slot *block = nullptr;
  DWORD capacity = 0;
  DWORD head = 0;
  DWORD freeCount = 0;
  DWORD liveCount = 0;
  DWORD peakCount = 0;  // 0 until the pool has been set up
};

PoolState g_pool;

}  // namespace

bool RectNodePool::Init(DWORD capacity) {
  std::free(g_pool.block);
  g_pool.block = nullptr;
  g_pool.head = 0;
  g_pool.freeCount = 0;
  g_pool.capacity = 0;
  g_pool.block = static_cast<Slot *>(std::malloc(sizeof(Slot) * capacity));
  if (g_pool.block == nullptr) return false;
  g_pool.capacity = capacity;
  ResetFreeQueue();
  return true;
}

void RectNodePool::ResetFreeQueue() {
  for (DWORD i = 0; i < g_pool.capacity; ++i) g_pool.block[i].queueCell = i;
  g_pool.head = 0;
  g_pool.freeCount = g_pool.capacity;
}

RectNode *RectNodePool::Alloc() {
  // If Init fails, capacity and freeCount stay 0 and every node comes from the heap. peakCount
  // then becomes nonzero, so setup is not retried.
  if (g_pool.peakCount == 0) Init(kCapacity);
  RectNode *node;
  if (g_pool.freeCount > 0) {
    const DWORD index = g_pool.block[g_pool.head].queueCell;
    g_pool.head = (g_pool.head + 1) % g_pool.capacity;
    --g_pool.freeCount;
    node = &g_pool.block[index].node;
  } else {
    node = static_cast<RectNode *>(::operator new(sizeof(RectNode), std::nothrow));
    if (node == nullptr) return nullptr;
  }
  ++g_pool.liveCount;
  g_pool.peakCount = std::max(g_pool.peakCount, g_pool.liveCount);
  *node = RectNode{0, 0, 0, 0, nullptr};
  return node;
}

bool RectNodePool::IsBlockNode(const RectNode *node) {
  if (g_pool.block == nullptr) return false;
  const auto offset = reinterpret_cast<uintptr_t>(node) - reinterpret_cast<uintptr_t>(g_pool.block);
  // The unsigned difference wraps for a node below the block, so the quotient exceeds capacity.
  return offset / sizeof(Slot) < g_pool.capacity && offset % sizeof(Slot) == 0;
}

void RectNodePool::Free(RectNode *node) {
  if (node == nullptr) return;
  if (g_pool.freeCount < g_pool.capacity && IsBlockNode(node)) {
    const auto index = static_cast<DWORD>((reinterpret_cast<uintptr_t>(node) - reinterpret_cast<uintptr_t>(g_pool.block)) /
                                          sizeof(Slot));
    // Example: head 510, freeCount 3 and capacity 512 put the index in cell 1.
    g_pool.block[(g_pool.head + g_pool.freeCount) % g_pool.capacity].queueCell = index;
    ++g_pool.freeCount;
  } else {
    ::operator delete(node);
  }
  --g_pool.liveCount;
}

DWORD RectNodePool::LiveCount() { return g_pool.liveCount; }

}  // namespace VN
