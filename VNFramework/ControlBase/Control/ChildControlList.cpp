// The children of one control with their insertion, Z and tab orders.

#include "ControlBase/Control/Control.h"

#include "Utilities/Storage/ArrayUtils.h"

namespace VN {

namespace {

// Function name and source folder passed to ThrowException by both GetAt overloads.
constexpr const char *kGetAt = "VN::LControl::ChildControlList::GetAt";
constexpr const char *kChildControlListSource = "ControlBase\\Control";

bool Clips(const LControl &c) { return c.ClipsToParent(); }

// Counts docked axes, 0 to 2. A child without a placement record counts as 0.
LONG DockedAxes(const LControl &c) {
  const auto &record = c.GetPlacementRecord();
  return record ? (record->xIsDocked ? 1 : 0) + (record->yIsDocked ? 1 : 0) : 0;
}

// Without a placement record, both Z order and tab stop count as 0.
LONG ZOrderOf(const LControl &c) { return c.GetPlacementRecord() ? c.GetPlacementRecord()->zOrder : 0; }
LONG TabStopOf(const LControl &c) { return c.GetPlacementRecord() ? c.GetPlacementRecord()->tabStop : 0; }

// The number a child adds to the unclipped counts of its new ancestors.
LONG UnclippedWeight(const LControl &child) {
  // For example, a non-clipping child with a placement record and 3 unclipped descendants adds 4
  // to each ancestor.
  return child.GetUnclippedDescendantCount() + (child.GetPlacementRecord() && !Clips(child) ? 1 : 0);
}

// A child's position and size references to `oldName` follow its rename.
void RenameReferences(LLayoutDescriptor &record, const StringT<WCHAR, char> &oldName,
                      const StringT<WCHAR, char> &newName) {
  for (auto *name : {&record.xPositionToControl, &record.yPositionToControl, &record.xSizeToControl,
                     &record.ySizeToControl})
    if (*name == oldName) *name = newName;
}

}  // namespace

// Compares by pointer identity and returns the insertion-order index, or -1.
LONG LControl::ChildControlList::Find(const LControl *child) const {
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k)
    if (m_children.GetAt(k)->Get() == child) return k;
  return -1;
}

HRESULT LControl::ChildControlList::Add(LControl *child) {
  // Checks the name against every sibling before changing any state, so a duplicate leaves the
  // list untouched.
  if (!child) return E_INVALIDARG;
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k)
    if ((*m_children.GetAt(k))->GetName() == child->GetName()) return E_FAIL;
  m_owner->AddUnclippedCount(UnclippedWeight(*child));
  child->m_parent = RCPtr<LControl>(m_owner);
  m_owner->AddInternalReferences(1);
  m_children.Add(RCPtr<LControl>(child));
  // Bumping the stamp makes the next Z or tab lookup rebuild both sorted index arrays.
  ++m_changeStamp;
  return S_OK;
}

LONG LControl::ChildControlList::Remove(LControl *child) {
  const LONG index = Find(child);
  if (index < 0) return -1;
  // Holds the child so it stays alive until OnChildRemoved receives it, after the counts, parent
  // link and entry are gone.
  RCPtr<LControl> held(*m_children.GetAt(index));
  m_owner->AddUnclippedCount(-UnclippedWeight(*child));
  m_owner->AddInternalReferences(-1);
  child->m_parent.Reset();
  m_children.RemoveAt(index, 1);
  ++m_changeStamp;
  m_owner->OnChildRemoved(held, index);
  return index;
}

// Returns true only when the list was already empty, not when removal succeeded.
bool LControl::ChildControlList::RemoveAll() {
  const bool wasEmpty = m_children.GetCount() == 0;
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k) {
    // Skips indices that are now past the end in case a Remove shrank the list by more than one.
    if (k >= m_children.GetCount()) continue;
    Remove(m_children.GetAt(k)->Get());
  }
  return wasEmpty;
}

HRESULT LControl::ChildControlList::RenameChild(LControl *child, const String &newName) {
  // The same name returns 1 at once, before the empty-list and clash checks.
  if (child->GetName() == newName) return 1;
  if (m_children.GetCount() == 0) return E_INVALIDARG;
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k)
    if ((*m_children.GetAt(k))->GetName() == newName) return E_FAIL;
  const LONG index = Find(child);
  if (index < 0) return E_INVALIDARG;
  const String oldName = child->GetName();
  child->m_name = newName;
  // Only children inserted after the renamed one have their references updated.
  for (LONG k = index + 1; k < m_children.GetCount(); ++k)
    if (auto &record = (*m_children.GetAt(k))->m_placement) RenameReferences(*record, oldName, newName);
  return S_OK;
}

// The list is const but still rebuilds the index arrays. Tab order is ascending by tab stop. Z
// order puts clipping children first, then fewer docked axes, then lower zOrder; so a clipping
// child with zOrder 5 precedes a non-clipping one with zOrder 0.
void LControl::ChildControlList::Sort() const {
  const LONG count = m_children.GetCount();
  const auto &children = static_cast<const IArray<RCPtr<LControl>> &>(m_children);
  ArrayUtils::SortIndecies(m_tabIndex, children, 0, count,
                           [](const LControl &a, const LControl &b) { return TabStopOf(a) < TabStopOf(b); });
  ArrayUtils::SortIndecies(m_zIndex, children, 0, count, [](const LControl &a, const LControl &b) {
    if (Clips(a) != Clips(b)) return Clips(a);
    if (DockedAxes(a) != DockedAxes(b)) return DockedAxes(a) < DockedAxes(b);
    return ZOrderOf(a) < ZOrderOf(b);
  });
  m_sortedStamp = m_changeStamp;
}

// Both overloads throw std::runtime_error for an index outside the list or an order outside
// kInsertionOrder to kTabOrder.
const RCPtr<LControl> &LControl::ChildControlList::GetAt(LONG index, LONG order) {
  if (index < 0 || index >= m_children.GetCount())
    ThrowException<std::runtime_error>("", kGetAt, kChildControlListSource, 3279);
  if (order < kInsertionOrder || order > kTabOrder) ThrowException<std::runtime_error>("", kGetAt, kChildControlListSource, 3299);
  return static_cast<const ChildControlList &>(*this).At(index, order);
}

const RCPtr<LControl> &LControl::ChildControlList::GetAt(LONG index, LONG order) const {
  if (index < 0 || index >= m_children.GetCount())
    ThrowException<std::runtime_error>("", kGetAt, kChildControlListSource, 3307);
  if (order < kInsertionOrder || order > kTabOrder) ThrowException<std::runtime_error>("", kGetAt, kChildControlListSource, 3327);
  return At(index, order);
}

// Does no range checks; callers validate. Z and tab positions map through the index arrays, which
// are re-sorted first whenever the stamps differ.
const RCPtr<LControl> &LControl::ChildControlList::At(LONG index, LONG order) const {
  if (order == kInsertionOrder) return *m_children.GetAt(index);
  if (m_sortedStamp != m_changeStamp) Sort();
  const auto &indices = order == kZOrder ? m_zIndex : m_tabIndex;
  return *m_children.GetAt(static_cast<LONG>(*indices.GetAt(index)));
}

// Returns the position in the requested order, not the insertion index. The first stale At call
// sorts once, and later ones reuse the result.
LONG LControl::ChildControlList::IndexOf(const LControl *child, LONG order) const {
  if (order < kInsertionOrder || order > kTabOrder) return -1;
  for (LONG k = m_children.GetCount() - 1; k >= 0; --k)
    if (At(k, order).Get() == child) return k;
  return -1;
}

}  // namespace VN
