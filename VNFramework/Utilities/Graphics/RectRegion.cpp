/*
 * Keeps a region as a list of disjoint edge rectangles and changes it through set operations that
 * reserve their nodes first. Adding and subtracting both run through SubtractFromList, which cuts
 * each overlapped rectangle into at most four pieces from a NodeReserve filled beforehand.
 * Coalesce runs four passes, and each pass relies on the shape the one before left.
 */
#include "Utilities/Graphics/RectRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ObjectBase/Exception.h"
#include "Utilities/Graphics/PointT.h"

namespace VN {

namespace {

RectNode *AllocOrThrow() {
  RectNode *node = RectNodePool::Alloc();
  if (node == nullptr) throw Exception<std::bad_alloc>();
  return node;
}

// Nodes taken from the pool before an operation starts, so that the
// operation itself cannot run out halfway; the ones not used go back.
class NodeReserve {
 public:
  explicit NodeReserve(size_t count) {
    try {
      for (size_t i = 0; i < count; ++i) Put(AllocOrThrow());
    } catch (...) {
      FreeAll();
      throw;
    }
  }
  ~NodeReserve() { FreeAll(); }
  NodeReserve(const NodeReserve &) = delete;
  NodeReserve &operator=(const NodeReserve &) = delete;

  // Dereferences the first node unchecked, so callers reserve at least as many nodes as they take.
  RectNode *Take() {
    RectNode *node = m_first;
    m_first = node->next;
    node->next = nullptr;
    return node;
  }

 private:
  void Put(RectNode *node) {
    node->next = m_first;
    m_first = node;
  }
  void FreeAll() {
    while (m_first != nullptr) RectNodePool::Free(Take());
  }

  RectNode *m_first = nullptr;
};

// At most four pieces are cut from each rectangle a subtraction meets.
size_t PiecesNeeded(const RectNode *first, const EdgeRect &r) {
  size_t count = 0;
  for (const RectNode *q = first; q != nullptr; q = q->next)
    if (EdgeRect{q->left, q->top, q->right, q->bottom}.Overlaps(r)) count += 4;
  return count;
}

// Truncation toward zero into the 32-bit range (NaN gives 0).
LONGLONG TruncateToLong(double v) {
  if (!(v == v)) return 0;
  // Truncation comes before the clamp: 3e9 gives 2147483647 and -2.9 gives -2.
  return static_cast<LONGLONG>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

LONG ClampToLong(LONGLONG v) {
  return static_cast<LONG>(std::clamp<LONGLONG>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Subtracts r from the list at *first, cutting pieces from `reserve`.
void SubtractFromList(RectNode *&first, const EdgeRect &r, RectRegion *collected, NodeReserve &reserve,
                      RectNode *&collectedFirst) {
  // Pieces go to the front, before q, while the scan resumes at q's old successor, so no piece is
  // examined again.
  auto pushFront = [&first, &reserve](LONG left, LONG top, LONG right, LONG bottom) {
    RectNode *piece = reserve.Take();
    *piece = RectNode{left, top, right, bottom, first};
    first = piece;
  };
  RectNode *kept = nullptr;  // the last node passed over that stayed
  RectNode *q = first;
  while (q != nullptr) {
    RectNode *following = q->next;
    if (!EdgeRect{q->left, q->top, q->right, q->bottom}.Overlaps(r)) {
      kept = q;
      q = following;
      continue;
    }
    // The four cuts shrink q step by step. For q (0,0,10,10) minus r (3,3,6,6) they give top
    // (0,0,10,3), bottom (0,6,10,10), left (0,3,3,6) and right (6,3,10,6), which leaves q as the
    // overlap (3,3,6,6).
    if (q->top < r.top) {
      pushFront(q->left, q->top, q->right, r.top);
      q->top = r.top;
    }
    if (r.bottom < q->bottom) {
      pushFront(q->left, r.bottom, q->right, q->bottom);
      q->bottom = r.bottom;
    }
    if (q->left < r.left) {
      pushFront(q->left, q->top, r.left, q->bottom);
      q->left = r.left;
    }
    if (r.right < q->right) {
      pushFront(r.right, q->top, q->right, q->bottom);
      q->right = r.right;
    }
    // Unlink q; without a kept node before it, its predecessor is one of the
    // pieces just put at the front (or none).
    RectNode **link = kept != nullptr ? &kept->next : &first;
    while (*link != q) link = &(*link)->next;
    *link = following;
    if (collected != nullptr) {
      q->next = collectedFirst;
      collectedFirst = q;
    } else {
      RectNodePool::Free(q);
    }
    q = following;
  }
}

}  // namespace

bool EdgeRect::Overlaps(const EdgeRect &other) const {
  // Half-open test: for (0,0,5,5) and (5,0,10,5) the larger left is 5, which is not below the
  // smaller right of 5, so touching edges do not overlap.
  return std::max(left, other.left) < std::min(right, other.right) &&
         std::max(top, other.top) < std::min(bottom, other.bottom);
}

RectNode *RectRegion::PushNew(LONG left, LONG top, LONG right, LONG bottom) {
  RectNode *node = AllocOrThrow();
  *node = RectNode{left, top, right, bottom, nullptr};
  PushFront(node);
  return node;
}

RectNode *RectRegion::AddRect(const EdgeRect &r) {
  if (r.IsEmpty()) return nullptr;
  // One node beyond the cut pieces is reserved for r itself, so a failed allocation throws before
  // the list changes.
  NodeReserve reserve(PiecesNeeded(m_first, r) + 1);
  RectNode *unused = nullptr;
  SubtractFromList(m_first, r, nullptr, reserve, unused);
  RectNode *node = reserve.Take();
  *node = RectNode{r.left, r.top, r.right, r.bottom, nullptr};
  PushFront(node);
  return node;
}

RectNode *RectRegion::AddRectT(const RectT<double> &r) {
  // Adding 0.5 and then truncating toward zero: x -1.7 gives -1.2, truncated to -1; width 3.4
  // gives 3.9, truncated to 3, so right is 2.
  const LONGLONG left = TruncateToLong(r.x + 0.5);
  const LONGLONG top = TruncateToLong(r.y + 0.5);
  return AddRect(EdgeRect{static_cast<LONG>(left), static_cast<LONG>(top),
                          ClampToLong(left + TruncateToLong(r.width + 0.5)),
                          ClampToLong(top + TruncateToLong(r.height + 0.5))});
}

void RectRegion::Clear() {
  while (m_first != nullptr) {
    RectNode *next = m_first->next;
    RectNodePool::Free(m_first);
    m_first = next;
  }
}

LONG RectRegion::GetCount() const {
  LONG count = 0;
  for (const RectNode *n = m_first; n != nullptr; n = n->next) ++count;
  return count;
}

bool RectRegion::GetBounds(EdgeRect &bounds) const {
  bounds = EdgeRect{};
  if (m_first == nullptr) return false;
  bounds = EdgeRect{m_first->left, m_first->top, m_first->right, m_first->bottom};
  for (const RectNode *n = m_first->next; n != nullptr; n = n->next) {
    bounds.left = std::min(bounds.left, n->left);
    bounds.top = std::min(bounds.top, n->top);
    bounds.right = std::max(bounds.right, n->right);
    bounds.bottom = std::max(bounds.bottom, n->bottom);
  }
  return true;
}

void RectRegion::EmitRects(IArray<RectT<LONG>> &rects) const {
  rects.RemoveAll();
  for (const RectNode *n = m_first; n != nullptr; n = n->next)
    rects.Add(RectT<LONG>(n->left, n->top, n->right - n->left, n->bottom - n->top));
}

void RectRegion::Offset(LONG dx, LONG dy) {
  if (dx == 0 && dy == 0) return;
  for (RectNode *n = m_first; n != nullptr; n = n->next) {
    n->left += dx;
    n->right += dx;
    n->top += dy;
    n->bottom += dy;
  }
}

void RectRegion::AppendRegion(const RectRegion &other) {
  // Every copy is reserved before any is linked. Each copy is pushed to the front, so the copies
  // end up ahead of the existing nodes in the reverse of other's order.
  NodeReserve reserve(static_cast<size_t>(other.GetCount()));
  for (const RectNode *n = other.m_first; n != nullptr; n = n->next) {
    RectNode *copy = reserve.Take();
    *copy = RectNode{n->left, n->top, n->right, n->bottom, nullptr};
    PushFront(copy);
  }
}

void RectRegion::SubtractRect(const EdgeRect &r, RectRegion *collected) {
  NodeReserve reserve(PiecesNeeded(m_first, r));
  RectNode *collectedFirst = collected != nullptr ? collected->m_first : nullptr;
  SubtractFromList(m_first, r, collected, reserve, collectedFirst);
  if (collected != nullptr) collected->m_first = collectedFirst;
}

void RectRegion::ExtractRegion(const RectRegion &other, RectRegion &collected) {
  // Subtracting each rectangle of other in turn moves exactly the area this region shares with
  // other into collected.
  for (const RectNode *n = other.m_first; n != nullptr; n = n->next)
    SubtractRect(EdgeRect{n->left, n->top, n->right, n->bottom}, &collected);
}

void RectRegion::IntersectRegion(const RectRegion &other) {
  RectRegion collected;
  try {
    ExtractRegion(other, collected);
  } catch (...) {
    // The collected pieces were cut from this region: give them back.
    RectNode **end = &m_first;
    while (*end != nullptr) end = &(*end)->next;
    *end = collected.m_first;
    collected.m_first = nullptr;
    throw;
  }
  // After the swap, this region holds the shared area and collected holds the remainder, which its
  // destructor returns to the pool.
  std::swap(m_first, collected.m_first);
}

bool RectRegion::Intersects(const EdgeRect &r) const {
  for (const RectNode *n = m_first; n != nullptr; n = n->next)
    if (EdgeRect{n->left, n->top, n->right, n->bottom}.Overlaps(r)) return true;
  return false;
}

bool RectRegion::IntersectsRectT(const RectT<double> &r, double dx, double dy) const {
  constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52
  double left = r.x + dx;
  double top = r.y + dy;
  double right = left + r.width;
  double bottom = top + r.height;
  left = std::max(left, 0.0);
  top = std::max(top, 0.0);
  right = std::min(right, 2147483647.0);
  bottom = std::min(bottom, 2147483647.0);
  if (!(right - left > kTolerance) || !(bottom - top > kTolerance)) return false;
  return Intersects(EdgeRect{RoundToPixel(left), RoundToPixel(top), RoundToPixel(right), RoundToPixel(bottom)});
}

void RectRegion::Coalesce() {
  // Banding needs the order by top, and both merges need bands of equal top and bottom.
  SortByTop();
  CutIntoBands();
  MergeWithinBands();
  MergeAcrossBands();
}

void RectRegion::SortByTop() {
  std::vector<RectNode *> nodes;
  for (RectNode *n = m_first; n != nullptr; n = n->next) nodes.push_back(n);
  std::stable_sort(nodes.begin(), nodes.end(), [](const RectNode *a, const RectNode *b) { return a->top < b->top; });
  RectNode **link = &m_first;
  for (RectNode *n : nodes) {
    *link = n;
    link = &n->next;
  }
  *link = nullptr;
}

// Every node is cut so that the nodes of one top share one bottom, and no
// node reaches past the next top below its own; the list stays sorted by top.
void RectRegion::CutIntoBands() {
  LONG cutLine = 0;
  for (RectNode *n = m_first; n != nullptr; n = n->next) {
    RectNode *insertAfter = nullptr;
    // A node that starts above a line chosen earlier and reaches past it is cut at that same line.
    // This is how later nodes of one top get the bottom chosen for the first.
    if (n != m_first && n->top < cutLine && cutLine < n->bottom) {
      // Cut at the running line, below.
    } else {
      // Otherwise the line is the smallest bottom among the nodes of n's top, raised to the next
      // top below when that top comes first.
      cutLine = n->bottom;
      RectNode *f = n->next;
      for (; f != nullptr && f->top == n->top; f = f->next) cutLine = std::min(cutLine, f->bottom);
      if (f != nullptr && f->top < cutLine) {
        cutLine = f->top;
        insertAfter = f;
      }
      if (cutLine >= n->bottom) continue;
    }
    // The piece is allocated before n is shortened, so a throw here loses no area.
    RectNode *piece = AllocOrThrow();
    *piece = RectNode{n->left, cutLine, n->right, n->bottom, nullptr};
    n->bottom = cutLine;
    if (insertAfter == nullptr) {
      insertAfter = n;
      while (insertAfter->next != nullptr && insertAfter->next->top < cutLine) insertAfter = insertAfter->next;
    }
    piece->next = insertAfter->next;
    insertAfter->next = piece;
  }
}

// Within each band (a run of equal tops), sorts by left and merges touching
// neighbours.
void RectRegion::MergeWithinBands() {
  RectNode **bandLink = &m_first;
  while (*bandLink != nullptr) {
    const LONG top = (*bandLink)->top;
    bool changed = true;
    // Passes repeat until one makes no change, like a bubble sort that also merges.
    while (changed) {
      changed = false;
      RectNode **dLink = bandLink;
      while ((*dLink)->next != nullptr && (*dLink)->next->top == top) {
        RectNode *d = *dLink;
        RectNode *p = d->next;
        // After banding, neighbours in one band share top and bottom, so joining touching ones
        // keeps the area: (0,0,5,5) and (5,0,9,5) become (0,0,9,5).
        if (p->right == d->left || p->left == d->right) {
          if (p->right == d->left)
            d->left = p->left;
          else
            d->right = p->right;
          d->next = p->next;
          RectNodePool::Free(p);
          changed = true;
        } else if (p->left < d->left) {
          d->next = p->next;
          p->next = d;
          *dLink = p;
          dLink = &p->next;
          changed = true;
        } else {
          dLink = &d->next;
        }
      }
    }
    while (*bandLink != nullptr && (*bandLink)->top == top) bandLink = &(*bandLink)->next;
  }
}

// Merges a rectangle into the one of equal left and right that starts at its
// bottom, group (a run of equal bottoms) by group.
void RectRegion::MergeAcrossBands() {
  auto afterGroup = [](RectNode *n) {
    const LONG bottom = n->bottom;
    while (n != nullptr && n->bottom == bottom) n = n->next;
    return n;
  };
  // a walks one group of equal bottoms, and b scans the next group, starting from its first node
  // g, for a rectangle that starts at a's bottom with a's left and right.
  RectNode **aLink = &m_first;
  RectNode *a = m_first;
  if (a == nullptr) return;
  RectNode *b = afterGroup(a);
  RectNode *g = b;
  while (a != nullptr && b != nullptr) {
    RectNode *n = afterGroup(b);
    const bool bIsLast = b->next == n;
    if (b->top != a->bottom || b->left != a->left || b->right != a->right) {
      if (!bIsLast) {
        b = b->next;
        continue;
      }
      // If a has no match, the next a of the same group rescans from g; moving to a new group
      // shifts the scan to n, the group after b's.
      RectNode *nextA = a->next;
      if (nextA != nullptr && nextA->bottom == a->bottom) {
        b = g;
      } else {
        b = g = n;
      }
      aLink = &a->next;
      a = nextA;
      continue;
    }
    // A match extends b upward over a and frees a: (0,0,10,5) above (0,5,10,9) becomes the single
    // node (0,0,10,9).
    b->top = a->top;
    RectNode *successor = a->next;
    const LONG bottom = a->bottom;
    *aLink = successor;
    RectNodePool::Free(a);
    if (successor == nullptr || successor->bottom != bottom) {
      a = successor;
      b = g = n;
    } else if (!bIsLast) {
      a = successor;
      b = b->next;
    } else {
      while (*aLink != nullptr && (*aLink)->bottom == bottom) aLink = &(*aLink)->next;
      a = *aLink;
      b = g = n;
    }
  }
}

}  // namespace VN
