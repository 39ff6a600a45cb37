// The framework's integer region: disjoint pixel rectangles in a singly linked
// list whose nodes come from the process-wide RectNodePool. Invalid areas,
// dirty regions and the draw regions of looks are regions.
//
// Contracts:
// - Edge rectangles are (left, top, right, bottom), right and bottom
//   exclusive; one is empty when right <= left or bottom <= top. Two overlap
//   when they share a pixel (touching edges do not).
// - New rectangles go to the front of the list; every enumeration follows the
//   list order. AddRect cuts the existing rectangles so that all stay
//   disjoint; AppendRegion copies without cutting.
// - Coalesce sorts by top, cuts the list into bands of equal top and bottom,
//   merges touching rectangles within a band and then equal columns across
//   bands; the area covered does not change.
// - When a node cannot be allocated, AddRect, SubtractRect, Coalesce,
//   AppendRegion and IntersectRegion throw Exception<std::bad_alloc>. The
//   region then still covers exactly the area it covered before the call
//   (AddRect: without the new rectangle; SubtractRect: with the area not yet
//   removed), and its rectangles stay disjoint.
// - Used on the user-interface thread only (the pool takes no lock).
#pragma once

#include <windows.h>

#include "Utilities/Graphics/RectNodePool.h"
#include "Utilities/Graphics/RectT.h"
#include "Utilities/Storage/IArray.h"

namespace VN {

struct EdgeRect {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;

  bool operator==(const EdgeRect &) const = default;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Overlaps(const EdgeRect &other) const;
};

class RectRegion {
 public:
  RectRegion() = default;
  ~RectRegion() { Clear(); }
  RectRegion(const RectRegion &) = delete;
  RectRegion &operator=(const RectRegion &) = delete;

  // Adds an area; the new node, or null for an empty rectangle.
  RectNode *AddRect(const EdgeRect &r);
  // Adds (x, y, width, height) as edges: left and top are x + 0.5 and
  // y + 0.5 truncated toward zero, right and bottom add the width and height
  // plus 0.5, truncated (so -1.7 becomes -1, not -2).
  RectNode *AddRectT(const RectT<double> &r);
  void Clear();
  LONG GetCount() const;
  // False and a zero rectangle when empty.
  bool GetBounds(EdgeRect &bounds) const;
  // Empties the array, then appends every rectangle as (x, y, width, height).
  void EmitRects(IArray<RectT<LONG>> &rects) const;
  void Offset(LONG dx, LONG dy);
  void AppendRegion(const RectRegion &other);
  // Removes an area; the removed pieces go to the front of `collected` when
  // one is given, else back to the pool.
  void SubtractRect(const EdgeRect &r, RectRegion *collected);
  void ExtractRegion(const RectRegion &other, RectRegion &collected);
  // Keeps only the area that also lies in the other region.
  void IntersectRegion(const RectRegion &other);
  bool Intersects(const EdgeRect &r) const;
  // The same test for a translated floating-point rectangle, clipped to the
  // non-negative 32-bit range first.
  bool IntersectsRectT(const RectT<double> &r, double dx, double dy) const;
  void Coalesce();

  const RectNode *First() const { return m_first; }

 private:
  void PushFront(RectNode *node) {
    node->next = m_first;
    m_first = node;
  }
  // A node holding the rectangle, put at the front; throws when none is left.
  RectNode *PushNew(LONG left, LONG top, LONG right, LONG bottom);
  void SortByTop();
  void CutIntoBands();
  void MergeWithinBands();
  void MergeAcrossBands();

  RectNode *m_first = nullptr;
};

}  // namespace VN
