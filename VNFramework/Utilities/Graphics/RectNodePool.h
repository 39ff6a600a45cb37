// The one process-wide pool of region list nodes: a block of 512 slots, set up
// on the first allocation and kept, with a circular queue of free slot indices
// kept in the tail of the slots themselves. Beyond 512 live nodes, nodes come
// from the heap and go back to it when freed. Not locked: regions live on the
// user-interface thread.
#pragma once

#include <cstdint>

#include <windows.h>

namespace VN {

// One rectangle of a region by its edges (right and bottom exclusive) and the
// link to the next node of its list.
struct RectNode {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
  RectNode *next;
};

class RectNodePool {
 public:
  static constexpr DWORD kCapacity = 512;

  // A cleared node, or null when neither the block nor the heap has one.
  static RectNode *Alloc();
  static void Free(RectNode *node);

  // Whether the node is one of the block's slots (else it came from the heap).
  static bool IsBlockNode(const RectNode *node);
  static DWORD LiveCount();

 private:
  // (Re)allocates the block; false when there is no memory for it.
  static bool Init(DWORD capacity);
  static void ResetFreeQueue();
};

}  // namespace VN
