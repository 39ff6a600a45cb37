/*
 * Implements a virtual list box: records (data, selected, marked, blank) live behind overridable
 * record operations, while a pool of row controls cloned from a template shows the records from
 * m_topIndex on. Scrolling changes m_topIndex and rebinds every pooled row through
 * UpdateItemControl; rows past the last record are bound to an empty record and disabled.
 * Selection keeps m_selectedCount plus an anchor and a caret that inserting, removing and sorting
 * move along with their records. Width and height work is skipped while m_bulkUpdate is set; menu
 * mode selects on hover, activates on button release and fits its height to the items.
 */
#include "Controls/Lists/ListBox.h"

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Skins/ControlFactory.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/SiblingKeyParam.h"
#include "Controls/FrameworkControls.h"
#include "Utilities/Storage/ArrayUtils.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN {

namespace {

// Codes matched against LKeyParam::keyCode.code in OnKeyDown; the shifted up and down codes extend
// the selection.
constexpr DWORD kListKeyUp = 0x20260000;
constexpr DWORD kListKeyShiftUp = 0x22260000;
constexpr DWORD kListKeyDown = 0x20280000;
constexpr DWORD kListKeyShiftDown = 0x22280000;
constexpr DWORD kListKeyLeft = 0x20250000;
constexpr DWORD kListKeyRight = 0x20270000;
constexpr DWORD kListKeyPageUp = 0x20210000;
constexpr DWORD kListKeyPageDown = 0x20220000;
constexpr DWORD kListKeyHome = 0x20240000;
constexpr DWORD kListKeyEnd = 0x20230000;
constexpr DWORD kListKeyReturn = 0x200D0000;

// Bits tested on LMouseButtonParam::modifiers in ClickItem.
constexpr DWORD kClickCtrl = 0x1;
constexpr DWORD kClickShift = 0x8;

// Selection is stored as a double; 0.5 and above counts as selected in m_selectedCount and in
// every selection walk.
bool IsSelectedValue(double value) { return value >= 0.5; }

// Halves away from zero.
LONG RoundHalfAway(double value) { return static_cast<LONG>(std::lround(value)); }

double BottomOf(const RectT<double> &r) { return r.y + r.height; }

}  // namespace

// --- Records (the operations derived lists replace). ---

LONG LListBox::GetItemCount() { return static_cast<LONG>(m_records.size()); }

LListBox::ItemRecord &LListBox::GetItemRecord(LONG i) { return m_records[static_cast<size_t>(i)]; }

HRESULT LListBox::InsertItemRecord(LONG i) {
  m_records.insert(m_records.begin() + i, ItemRecord());
  return S_OK;
}

HRESULT LListBox::EraseItemRecord(LONG i) {
  m_records.erase(m_records.begin() + i);
  return S_OK;
}

HRESULT LListBox::SwapItemRecords(LONG i, LONG j) {
  std::swap(m_records[static_cast<size_t>(i)], m_records[static_cast<size_t>(j)]);
  return S_OK;
}

// Assumes every record is m_itemHeight tall; feeds the client extent and the menu-mode height.
LONG LListBox::GetItemsHeight() { return GetItemCount() * m_itemHeight; }

bool LListBox::IsItemSelectable(LONG) { return true; }

HRESULT LListBox::OnSelectionChanged() { return S_OK; }

HRESULT LListBox::OnItemActivated() { return S_OK; }

// Out-of-range indices, including -1, read one shared default record, so rows past the end bind to
// no data, unselected and unmarked.
const LListBox::ItemRecord &LListBox::GetItemRecordOrEmpty(LONG i) {
  static const ItemRecord empty;
  return i >= 0 && i < GetItemCount() ? GetItemRecord(i) : empty;
}

LListBox::String LListBox::GetItemText(LONG i) {
  const ItemRecord &record = GetItemRecordOrEmpty(i);
  return record.data ? record.data->ToString() : String();
}

bool LListBox::IsItemMarked(LONG i) { return GetItemRecordOrEmpty(i).marked != 0; }

double LListBox::IsItemSelected(LONG i) { return GetItemRecordOrEmpty(i).selected; }

// --- Inserting and removing. ---

HRESULT LListBox::InsertItem(LONG i, const RCPtr<LTaggableObject> &data) {
  // i may equal the count, which appends; a success returns i, though a sorted list then moves the
  // record.
  if (i < 0 || i > GetItemCount()) return E_INVALIDARG;
  InsertItemRecord(i);
  GetItemRecord(i).data = data;
  // Anchor and caret keep their records.
  if (m_anchorIndex >= i) ++m_anchorIndex;
  if (m_caretIndex >= i) ++m_caretIndex;
  // Rows exist and are rebound before widths, since GetItemWidth measures with the first row's
  // font.
  EnsureItemControls();
  RefreshItemControlsFrom(i);
  UpdateItemWidths();
  if (!m_bulkUpdate)
    if (const LONG width = GetItemWidth(i); width > m_widestItemWidth) SetWidestItem(width);
  FitHeightInMenuMode();
  if (m_sorted) SortItems();
  return i;
}

HRESULT LListBox::RemoveItem(LONG i) {
  if (i < 0 || i >= GetItemCount()) return E_INVALIDARG;
  // Measured while the record still exists, so a removed widest item can trigger the recompute
  // below.
  const LONG width = m_bulkUpdate ? 0 : GetItemWidth(i);
  // Deselecting first keeps m_selectedCount right and moves the anchor and caret off i before the
  // indices shift.
  DeselectItem(i);
  EraseItemRecord(i);
  // Anchor and caret keep their records (DeselectItem moved them off i).
  if (m_anchorIndex > i) --m_anchorIndex;
  if (m_caretIndex > i) --m_caretIndex;
  const LONG count = GetItemCount();
  // If either index now lies past the end, both are dropped together.
  if (m_caretIndex >= count || m_anchorIndex >= count) m_caretIndex = m_anchorIndex = -1;
  EnsureItemControls();
  RefreshItemControlsFrom(i);
  if (!m_bulkUpdate && width == m_widestItemWidth) RecomputeWidestItem();
  FitHeightInMenuMode();
  return count;
}

HRESULT LListBox::RemoveAllItems() {
  // Removing from the end shifts no record that is still to be removed.
  for (LONG i = GetItemCount() - 1; i >= 0; --i) RemoveItem(i);
  m_anchorIndex = m_caretIndex = -1;
  return S_OK;
}

// Grows with empty records or shrinks from the end, and a negative n removes all; returns n when
// that count is reached, otherwise the negated count actually reached.
LONG LListBox::SetItemCount(LONG n) {
  LONG count = GetItemCount();
  if (n == count) return n;
  // Per-record width measuring is skipped, then one width pass and one recompute follow.
  m_bulkUpdate = true;
  for (; count < n; ++count) InsertItem(count, RCPtr<LTaggableObject>());
  for (; count > std::max<LONG>(n, 0); --count) RemoveItem(count - 1);
  m_bulkUpdate = false;
  UpdateItemWidths();
  RecomputeWidestItem();
  FitHeightInMenuMode();
  count = GetItemCount();
  return count == n ? n : -count;
}

HRESULT LListBox::SetItemData(LONG i, const RCPtr<LTaggableObject> &data) {
  if (i < 0 || i >= GetItemCount()) return S_OK;
  const LONG width = m_bulkUpdate ? 0 : GetItemWidth(i);
  GetItemRecord(i).data = data;
  RefreshItem(i);
  if (m_bulkUpdate) return S_OK;
  // Only a record that was the widest and became narrower can make the
  // widest narrower; rows as wide as before (a table's equal rows) cost no
  // walk over every record, which made filling one quadratic.
  if (const LONG now = GetItemWidth(i); now > m_widestItemWidth)
    SetWidestItem(now);
  else if (width == m_widestItemWidth && now < width)
    RecomputeWidestItem();
  return S_OK;
}

// Writes all four fields directly without touching m_selectedCount, the anchor or the caret.
HRESULT LListBox::SetItem(LONG i, const RCPtr<LTaggableObject> &data, double selected, bool marked, bool blank) {
  if (i < 0 || i >= GetItemCount()) return S_OK;
  ItemRecord &record = GetItemRecord(i);
  record.data = data;
  record.selected = selected;
  record.marked = marked ? 1 : 0;
  record.blank = blank ? 1 : 0;
  return RefreshItem(i);
}

HRESULT LListBox::SetItemMarked(LONG i, bool marked) {
  if (i < 0 || i >= GetItemCount()) return S_OK;
  GetItemRecord(i).marked = marked ? 1 : 0;
  UpdateItemControl(i);
  return 1;
}

HRESULT LListBox::SetItemBlank(LONG i, bool blank) {
  if (i < 0 || i >= GetItemCount()) return S_OK;
  GetItemRecord(i).blank = blank ? 1 : 0;
  UpdateItemControl(i);
  return 1;
}

HRESULT LListBox::LoadItemsFromStringTable(const RCPtr<LStringTable> &table) {
  if (!table) return E_INVALIDARG;
  RemoveAllItems();
  Array<StringTableEntry> entries;
  table->GetAllEntries(entries);
  std::vector<String> texts;
  const String prefix(u"ITEM.");
  for (LONG k = 0; k < entries.GetCount(); ++k) {
    const StringTableEntry &entry = *entries.GetAt(k);
    if (entry.id.GetLength() < prefix.GetLength() || entry.id.Left(prefix.GetLength()) != prefix) continue;
    const int n = entry.id.Mid(prefix.GetLength(), entry.id.GetLength() - prefix.GetLength()).ToInt();
    // A negative number names no item, and neither does one past the
    // longest list a string table may fill: the gaps before an entry are
    // empty items, so "ITEM.2000000000" would make that many records.
    if (n < 0 || n >= kMostStringTableItems) continue;
    // ITEM.0 and ITEM.2 give three items, the middle one with no text set; a repeated index keeps
    // the later entry.
    if (static_cast<size_t>(n) >= texts.size()) texts.resize(static_cast<size_t>(n) + 1);
    texts[static_cast<size_t>(n)] = entry.text;
  }
  m_bulkUpdate = true;
  // Resizing first makes every index exist before its data is set.
  SetItemCount(static_cast<LONG>(texts.size()));
  for (size_t k = 0; k < texts.size(); ++k)
    SetItemData(static_cast<LONG>(k), RCPtr<LTaggableObject>(new LWrappedString(texts[k])));
  m_bulkUpdate = false;
  UpdateItemWidths();
  RecomputeWidestItem();
  FitHeightInMenuMode();
  return S_OK;
}

// --- Selection. ---

HRESULT LListBox::SetItemSelected(LONG i, double value) {
  if (i < 0 || i >= GetItemCount()) return 1;
  ItemRecord &record = GetItemRecord(i);
  // The count moves only when the value crosses the threshold: 0.7 to 0.9 leaves it, 0.7 to 0.2
  // lowers it.
  if (IsSelectedValue(record.selected) != IsSelectedValue(value)) m_selectedCount += IsSelectedValue(value) ? 1 : -1;
  record.selected = value;
  UpdateItemControl(i);
  return S_OK;
}

HRESULT LListBox::SelectRange(LONG first, LONG last, bool clearOthers) {
  const LONG count = GetItemCount();
  // A negative last means a one-record range.
  if (last < 0) last = first;
  if (first < 0 || first >= count) return E_INVALIDARG;
  last = std::min(last, count - 1);
  // A single record already selected, with nothing else to clear, is only scrolled into view, and
  // nothing is sent.
  if (first == last && IsSelectedValue(GetItemRecord(first).selected) && (!clearOthers || m_selectedCount == 1)) {
    EnsureVisible(first);
    return first;
  }
  m_anchorIndex = first;
  m_caretIndex = last;
  bool changed = false;
  if (clearOthers) {
    const LONG low = std::min(first, last), high = std::max(first, last);
    // Visits every record but rewrites only those whose state differs from being inside or outside
    // the range.
    for (LONG j = count - 1; j >= 0; --j) {
      const bool inside = j >= low && j <= high;
      if (inside == IsSelectedValue(GetItemRecord(j).selected)) continue;
      SetItemSelected(j, inside ? 1.0 : 0.0);
      changed = true;
    }
  } else {
    // Without clearing, the walk goes from first toward last in either direction and only adds:
    // first 5 and last 2 add 5, 4, 3, 2.
    const LONG step = last < first ? -1 : 1;
    for (LONG j = first;; j += step) {
      if (!IsSelectedValue(GetItemRecord(j).selected)) {
        SetItemSelected(j, 1.0);
        changed = true;
      }
      if (j == last) break;
    }
  }
  EnsureVisible(m_caretIndex);
  // At most one notification per call, and only when something changed.
  if (changed) NotifySelectionChanged();
  return first;
}

void LListBox::NotifySelectionChanged() {
  // Handlers may release the list, so a reference is held.
  RCPtr<LControl> keepAlive(this);
  OnSelectionChanged();
  // Menu mode still runs OnSelectionChanged but sends no notification.
  if (!m_menuMode) SendNotification(LNotification::Create(u"NID_SELECTION_CHANGE"));
}

HRESULT LListBox::DeselectItem(LONG i) {
  const LONG count = GetItemCount();
  // Returns 1 without notifying when i is out of range or already unselected.
  if (i < 0 || i >= count || !IsSelectedValue(GetItemRecord(i).selected)) return 1;
  SetItemSelected(i, 0.0);
  auto selectedAt = [&](LONG j) { return j >= 0 && j < count && IsSelectedValue(GetItemRecord(j).selected); };
  if (m_selectedCount == 0) {
    m_anchorIndex = m_caretIndex = -1;
  } else if (i == m_caretIndex) {
    // The caret moves to a selected neighbour, the next one first: with 3, 4 and 5 selected, caret
    // 5 and anchor 3, deselecting 5 moves the caret to 4; with no selected neighbour the caret
    // falls back to the anchor.
    const LONG moved = selectedAt(i + 1) ? i + 1 : (selectedAt(i - 1) ? i - 1 : -2);
    if (moved == -2) {
      m_caretIndex = m_anchorIndex;
    } else {
      // An anchor on the same record as the caret moves with it.
      if (m_anchorIndex == m_caretIndex) m_anchorIndex = moved;
      m_caretIndex = moved;
    }
  } else if (i == m_anchorIndex) {
    m_anchorIndex = selectedAt(i + 1) ? i + 1 : (selectedAt(i - 1) ? i - 1 : -1);
  }
  NotifySelectionChanged();
  return S_OK;
}

HRESULT LListBox::DeselectAll() {
  bool any = false;
  for (LONG j = GetItemCount() - 1; j >= 0; --j) {
    if (!IsSelectedValue(GetItemRecord(j).selected)) continue;
    SetItemSelected(j, 0.0);
    any = true;
  }
  if (any) NotifySelectionChanged();
  return S_OK;
}

const Array<unsigned> &LListBox::GetSelectedIndices() {
  // Rebuilt on each call into the same array, so a later call overwrites what an earlier caller
  // holds.
  m_selectedIndices.SetCount(0);
  for (LONG j = 0; j < GetItemCount(); ++j)
    if (IsSelectedValue(GetItemRecord(j).selected)) m_selectedIndices.Add(static_cast<unsigned>(j));
  return m_selectedIndices;
}

HRESULT LListBox::ActivateItem(LONG i) {
  if (i < 0 || i >= GetItemCount() || !IsItemSelectable(i)) return 1;
  RCPtr<LControl> keepAlive(this);
  OnItemActivated();
  // Menu mode hides the list before the activation is sent.
  if (m_menuMode) SetVisible(false);
  if (GetParent()) SendNotification(LNotification::Create(u"NID_ITEM_ACTIVATED"));
  return S_OK;
}

LONG LListBox::LastFullyVisible() {
  const RectT<double> client = GetClientArea();
  const double visibleBottom = client.height + GetScrollOffset().y;
  LONG fits = 0;
  // Starts at the second row, so the top row counts even when clipped: rows 14 high in a 50-high
  // area at offset 0 end at 28 and 42 inside and 56 outside, giving m_topIndex + 2.
  for (LONG k = 1; k < GetItemControlCount(); ++k) {
    if (BottomOf(GetItemControl(k)->GetRect()) > visibleBottom) break;
    ++fits;
  }
  return m_topIndex + fits;
}

HRESULT LListBox::EnsureVisible(LONG i) {
  const LONG count = GetItemCount();
  if (i < 0 || i >= count) return E_INVALIDARG;
  const LONG last = LastFullyVisible();
  if (i >= m_topIndex && i <= last) return S_OK;
  const LONG shown = last - m_topIndex + 1;
  // A record above the view becomes the top; one below becomes the last fully visible row: with
  // top 0, rows 0 to 2 visible and i = 7, the new top is 5.
  LONG newTop = i < m_topIndex ? i : i - shown + 1;
  // Near the end the top is pulled back so the view stays full.
  if (count - newTop + 1 < shown) newTop = count - shown + 1;
  newTop = std::max<LONG>(0, newTop);
  // Only the offset is set; ScrollTo derives m_topIndex from it.
  return SetScrollOffset(PointT<double>(GetScrollOffset().x, static_cast<double>(newTop) * m_itemHeight));
}

LONG LListBox::FindItemByText(const String &text, bool caseSensitive) {
  // Searches from the end, so among duplicates the last match wins.
  for (LONG j = GetItemCount() - 1; j >= 0; --j)
    if (CompareWide(GetItemText(j).GetChars(), text.GetChars(), caseSensitive) == 0) return j;
  return -1;
}

LONG LListBox::SelectNextByText(const String &text, LONG after, bool caseSensitive) {
  const LONG count = GetItemCount();
  if (after < -1 || after >= count) after = -1;
  for (LONG step = 1; step <= count; ++step) {
    // Wraps around: with 5 records and after = 3 it checks 4, 0, 1, 2, 3; an out-of-range after
    // starts at 0, and an empty list returns -1.
    const LONG j = (after + step) % count;
    if (CompareWide(GetItemText(j).GetChars(), text.GetChars(), caseSensitive) != 0) continue;
    SelectRange(j, -1, true);
    return j;
  }
  return -1;
}

HRESULT LListBox::SortItems() {
  const LONG count = GetItemCount();
  Array<String> texts;
  for (LONG j = 0; j < count; ++j) texts.Add(GetItemText(j));
  Array<unsigned> order;
  // Case-insensitive text order; order[p] is the original index that belongs at position p.
  ArrayUtils::SortIndecies(order, texts, 0, count, [](const String &a, const String &b) {
    return CompareWide(a.GetChars(), b.GetChars(), false) < 0;
  });
  // where[r]: the position record r (original index) sits at now;
  // at[p]: the original record sitting at position p now.
  std::vector<LONG> where(static_cast<size_t>(count)), at(static_cast<size_t>(count));
  for (LONG j = 0; j < count; ++j) where[static_cast<size_t>(j)] = at[static_cast<size_t>(j)] = j;
  // Applies the order by swaps, so derived records carry their own fields: for order 2, 0, 1 it
  // swaps positions 0 and 2, then 1 and 2, and finds position 2 already right.
  for (LONG p = 0; p < count; ++p) {
    const LONG wanted = static_cast<LONG>(*order.GetAt(p));
    const LONG from = where[static_cast<size_t>(wanted)];
    if (from == p) continue;
    SwapItemRecords(p, from);
    const LONG displaced = at[static_cast<size_t>(p)];
    at[static_cast<size_t>(from)] = displaced;
    where[static_cast<size_t>(displaced)] = from;
    at[static_cast<size_t>(p)] = wanted;
    where[static_cast<size_t>(wanted)] = p;
  }
  // Anchor and caret follow their records; selected values travel with the records, so
  // m_selectedCount is unchanged.
  if (m_anchorIndex >= 0 && m_anchorIndex < count) m_anchorIndex = where[static_cast<size_t>(m_anchorIndex)];
  if (m_caretIndex >= 0 && m_caretIndex < count) m_caretIndex = where[static_cast<size_t>(m_caretIndex)];
  RefreshItemControlsFrom(m_topIndex);
  if (m_caretIndex != -1) EnsureVisible(m_caretIndex);
  return S_OK;
}

// --- Clicks, keys and menu mode. ---

void LListBox::ToggleItem(LListBoxItem &item, LONG i) {
  // The row's value equals the record's selected value, as UpdateItemControl set it.
  if (IsSelectedValue(item.GetValue()))
    DeselectItem(i);
  else
    SelectRange(i, i, false);
}

HRESULT LListBox::ClickItem(LListBoxItem &item, const LMouseButtonParam &param) {
  const LONG i = IndexOfItemControl(&item);
  if (i < 0) return 1;
  RCPtr<LControl> keepAlive(this);
  const bool ctrl = (param.modifiers & kClickCtrl) != 0, shift = (param.modifiers & kClickShift) != 0;
  // Single selection, or style 1 without modifiers, replaces the selection with the clicked
  // record.
  if (!m_multipleSelection || (m_selectionStyle == 1 && !ctrl && !shift)) {
    SelectRange(i, i, true);
  } else if (m_selectionStyle != 1 || (ctrl && !shift)) {
    ToggleItem(item, i);
  } else if (shift && !ctrl) {
    // Style 1 with shift alone selects from the anchor, or from the click when there is none, to
    // the click, clearing the rest.
    m_caretIndex = i;
    SelectRange(m_anchorIndex < 0 ? i : m_anchorIndex, i, true);
  } else {
    // Style 1 with both modifiers makes the click the new anchor and adds it.
    m_anchorIndex = m_caretIndex = i;
    SelectRange(i, i, false);
  }
  if (param.doubleClick) SendNotification(LNotification::Create(u"NID_ITEM_DOUBLE_CLICKED"));
  return S_OK;
}

HRESULT LListBox::OnItemMouseDown(const RCPtr<LNotificationDistributor> &sender,
                                  const RCPtr<LNotification> &notification) {
  auto *item = dynamic_cast<LListBoxItem *>(sender.Get());
  auto *param = dynamic_cast<const LMouseButtonParam *>(notification->GetParameter().Get());
  // Menu mode ignores presses because it selects on hover and activates on release.
  if (!item || !param || param->button != LMouseButtonParam::kLeft || m_menuMode) return 1;
  ClickItem(*item, *param);
  return 1;
}

HRESULT LListBox::OnItemConditions(const RCPtr<LNotificationDistributor> &sender,
                                   const RCPtr<LNotification> &notification) {
  auto *item = dynamic_cast<LListBoxItem *>(sender.Get());
  auto *param = dynamic_cast<const LConditionsParam *>(notification->GetParameter().Get());
  // Disabled rows, including rows past the last record, report nothing.
  if (!item || !param || !item->IsEnabled(true)) return 1;
  RCPtr<LControl> keepAlive(this);
  const LONG index = IndexOfItemControl(item);
  const bool hover = notification->GetID() == InternNotificationID(u"NID_HOVER_CONDITION_CHANGE");
  const bool hoverOn = (param->newConditions & ControlCondition::Hover) &&
                       !(param->previousConditions & ControlCondition::Hover);
  if (hover && m_menuMode && hoverOn && index >= 0 && index < GetItemCount() && IsItemSelectable(index))
    SelectRange(index, -1, true);
  const bool over = (item->GetConditions() & ControlCondition::MouseOver) != 0;
  // Both kinds are forwarded with the record index (possibly -1 or past the end), the row's first
  // visible look and whether the mouse is over it.
  SendNotification(LNotification::Create(
      hover ? u"NID_ITEM_HOVER_CONDITION_CHANGE" : u"NID_ITEM_LEFT_DRAG_CONDITION_CHANGE",
      LItemConditionsParam::Create(*param, index, item->GetFirstVisibleLookIndex(), over)));
  return 1;
}

HRESULT LListBox::OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) {
  // While a menu-mode drag holds the capture, the selection follows the pointer and is cleared off
  // the rows.
  if (m_menuMode && param && IsCaptured() && (GetConditions() & ControlCondition::LeftDrag)) {
    const LONG i = ItemIndexAtPoint(param->point);
    if (i < 0)
      DeselectAll();
    else if (IsItemSelectable(i))
      SelectRange(i, -1, true);
  }
  return LScrollView::OnMouseMove(param);
}

HRESULT LListBox::OnLeftButtonUp(const RCPtr<LMouseButtonParam> &param) {
  if (m_menuMode && param) {
    const LONG i = ItemIndexAtPoint(param->point);
    const RCPtr<LControl> parent = GetParent();
    if (i >= 0 && parent) {
      ActivateItem(i);
    } else if (parent && (dynamic_cast<LComboBox *>(parent.Get()) || dynamic_cast<LComboMenu *>(parent.Get()))) {
      // The release point is moved into root-window coordinates and tested against the owner, so
      // releasing inside the owning combo keeps the list open.
      const RectT<double> own = GetRootWindowRect(), owner = parent->GetRootWindowRect();
      const double x = own.x + param->point.x, y = own.y + param->point.y;
      if (x < owner.x || y < owner.y || x >= owner.x + owner.width || y >= owner.y + owner.height)
        SetVisible(false);
    }
  }
  return LScrollView::OnLeftButtonUp(param);
}

LONG LListBox::NextSelectable(LONG from, LONG step) {
  for (LONG j = from; j >= 0 && j < GetItemCount(); j += step)
    if (IsItemSelectable(j)) return j;
  return -1;
}

HRESULT LListBox::MoveCaret(LONG step, bool extend) {
  // Nothing lies above the first record; a caret of -1 moving down starts at 0.
  if (step < 0 && m_caretIndex <= 0) return S_OK;
  const LONG j = NextSelectable(m_caretIndex + step, step);
  if (j < 0) return S_OK;
  // Extending adds anchor to target without clearing; otherwise the target becomes the only
  // selection.
  if (extend && m_multipleSelection && m_anchorIndex >= 0)
    SelectRange(m_anchorIndex, j, false);
  else
    SelectRange(j, -1, true);
  return S_OK;
}

void LListBox::PassKeyToBar(const RCPtr<LScrollbar> &bar, const LKeyParam &param) {
  // Without that bar the key is dropped.
  if (bar)
    SendNotificationTo(RCPtr<LNotificationReceiver>(bar), u"NID_SIBLING_KEY",
                       LSiblingKeyParam::Create(param.keyCode, RCPtr<LControl>(this)));
}

HRESULT LListBox::OnKeyDown(const RCPtr<LKeyParam> &param) {
  if (!param) return 1;
  RCPtr<LControl> keepAlive(this);
  const RCPtr<LScrollbar> &hBar = GetHorizontalBar();
  const RCPtr<LScrollbar> &vBar = GetVerticalBar();
  switch (param->keyCode.code) {
    case kListKeyUp: return MoveCaret(-1, false);
    case kListKeyShiftUp: return MoveCaret(-1, true);
    case kListKeyDown: return MoveCaret(1, false);
    case kListKeyShiftDown: return MoveCaret(1, true);
    case kListKeyLeft:
    case kListKeyRight:
      PassKeyToBar(hBar, *param);
      return S_OK;
    case kListKeyPageUp:
    case kListKeyPageDown:
      PassKeyToBar(vBar, *param);
      return S_OK;
    case kListKeyHome:
    case kListKeyEnd:
      PassKeyToBar(hBar, *param);
      PassKeyToBar(vBar, *param);
      return S_OK;
    case kListKeyReturn:
      if (m_caretIndex != -1) ActivateItem(m_caretIndex);
      return S_OK;
    // Unmatched keys return 1.
    default: return 1;
  }
}

void LListBox::SetMenuMode(bool menuMode) {
  m_menuMode = menuMode;
  // Rows made later take the mode in RegisterItem.
  for (LONG k = 0; k < GetItemControlCount(); ++k)
    if (RCPtr<LListBoxItem> item = GetItemControl(k)) item->SetMenuMode(menuMode);
}

// --- Item controls. ---

RCPtr<LListBoxItem> LListBox::GetItemControl(LONG k) const {
  if (k < 0 || k >= GetItemControlCount()) return RCPtr<LListBoxItem>();
  // Pool entries are child indices in insertion order, kept current by OnChildRemoved.
  const LONG child = static_cast<LONG>(m_itemControls[static_cast<size_t>(k)]);
  if (child >= GetChildren().GetCount()) return RCPtr<LListBoxItem>();
  return RCPtr<LListBoxItem>(dynamic_cast<LListBoxItem *>(GetChildren().GetAt(child, kInsertionOrder).Get()));
}

LONG LListBox::IndexOfItemControl(const LControl *control) {
  if (!control || control->GetParent().Get() != this) return -1;
  const LONG child = IndexOfChild(control, kInsertionOrder);
  for (size_t k = 0; k < m_itemControls.size(); ++k)
    if (static_cast<LONG>(m_itemControls[k]) == child) return m_topIndex + static_cast<LONG>(k);
  return -1;
}

LONG LListBox::GetItemControlPosition(LONG i) {
  // With top 10 and six rows, record 12 is slot 2 and record 16 is -1.
  const LONG k = i - m_topIndex;
  return k >= 0 && k < GetItemControlCount() ? k : -1;
}

LONG LListBox::ItemIndexAtPoint(const PointT<LONG> &point) {
  const RectT<double> client = GetClientArea();
  const double x = point.x - client.x, y = point.y - client.y;
  // The point is relative to the list; outside the client area nothing is hit.
  if (x < 0 || y < 0 || x >= client.width || y >= client.height) return -1;
  const PointT<double> content(x + GetScrollOffset().x, y + GetScrollOffset().y);
  for (LONG k = GetItemControlCount() - 1; k >= 0; --k) {
    const RectT<double> &r = GetItemControl(k)->GetRect();
    if (content.x < r.x || content.y < r.y || content.x >= r.x + r.width || content.y >= r.y + r.height) continue;
    const LONG i = k + m_topIndex;
    return i < GetItemCount() ? i : -1;
  }
  return -1;
}

RectT<double> LListBox::GetItemRect(LONG i) {
  const LONG k = GetItemControlPosition(i);
  return k < 0 ? RectT<double>() : GetItemControl(k)->GetRect();
}

HRESULT LListBox::SetItemControlHover(LONG i, bool hover) {
  const LONG k = GetItemControlPosition(i);
  if (k < 0) return 1;
  // Sets the row control's selected state, not the record's.
  GetItemControl(k)->SetSelected(hover);
  return S_OK;
}

HRESULT LListBox::ShowItemControlLook(LONG i, LONG look) {
  const LONG k = GetItemControlPosition(i);
  if (k < 0) return 1;
  RCPtr<LListBoxItem> item = GetItemControl(k);
  if (look < 0 || look >= item->GetLookCount() || !item->GetLook(look)) return 1;
  return item->ShowLook(look);
}

void LListBox::RegisterItem(LListBoxItem &item) {
  const RCPtr<LNotificationDistributor> distributor(&item);
  GetOwnHandler()->Register(&LListBox::OnItemMouseDown, distributor, u"NID_MOUSE_DOWN");
  GetOwnHandler()->Register(&LListBox::OnItemConditions, distributor, u"NID_LEFT_DRAG_CONDITION_CHANGE");
  GetOwnHandler()->Register(&LListBox::OnItemConditions, distributor, u"NID_HOVER_CONDITION_CHANGE");
  item.SetUseParentToolTip(true);
  item.SetMenuMode(m_menuMode);
  item.SetDragThreshold(m_itemDragThreshold);
}

HRESULT LListBox::EnsureItemControls() {
  // AddItemControl triggers layout callbacks that come back here, and the flag stops that
  // recursion; during a re-skin, rows wait for the new template.
  if (m_inEnsureItemControls || m_applyingDescriptor) return S_OK;
  if (!m_templateMeasured || !m_templateDescriptor) return 1;
  RCPtr<LControl> keepAlive(this);
  m_inEnsureItemControls = true;
  // Item controls are docked: their rectangles are in content coordinates.
  const double visibleBottom = GetClientArea().height + GetScrollOffset().y;
  double lastBottom = GetItemControlCount() > 0 ? BottomOf(GetItemControl(GetItemControlCount() - 1)->GetRect()) : 0;
  // Adds rows until the last reaches the visible bottom; rows are never removed here.
  while (lastBottom < visibleBottom) {
    const LONG before = GetItemControlCount();
    if (FAILED(AddItemControl()) || GetItemControlCount() == before) break;
    const double bottom = BottomOf(GetItemControl(GetItemControlCount() - 1)->GetRect());
    // A template without height would never fill the area.
    if (bottom <= lastBottom) break;
    lastBottom = bottom;
  }
  m_inEnsureItemControls = false;
  return S_OK;
}

HRESULT LListBox::AddItemControl() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!m_templateDescriptor || !app || !app->GetControlFactory()) return E_FAIL;
  const RCPtr<LControlFactory> &factory = app->GetControlFactory();
  const LONG count = GetItemControlCount();
  RCPtr<LLayoutDescriptor> layout = m_templateDescriptor->layoutDescriptor
                                        ? m_templateDescriptor->layoutDescriptor->Clone()
                                        : LLayoutDescriptor::Create();
  // The first row docks to the top of the client area, each later row to the bottom of the row
  // named before it.
  layout->yIsDocked = true;
  layout->yPlacementAnchor = 0;
  layout->yPositionAbs = 0;
  layout->textOverflowX = 0;
  if (count == 0) {
    layout->yPositionToKind = LLayoutDescriptor::kToClient;
    layout->yPositionRel = 0;
  } else {
    layout->yPositionToKind = LLayoutDescriptor::kPositionToNamed;
    layout->yPositionToControl = GetItemControl(count - 1)->GetName();
    layout->yPositionRel = 1.0f;
  }
  String name;
  // Names run ItemControl1, ItemControl2 and so on, which the next row's docking refers to.
  name.Format(u"ItemControl%d", count + 1);
  RCPtr<LControl> created =
      factory->CreateControlFromDescriptor(factory->CloneControlDescriptor(m_templateDescriptor, layout, name),
                                           RCPtr<LControl>(this));
  auto *item = dynamic_cast<LListBoxItem *>(created.Get());
  // A template that makes something other than a list row is discarded.
  if (!item) {
    if (created) created->Detach();
    return E_FAIL;
  }
  RegisterItem(*item);
  m_itemControls.push_back(static_cast<unsigned>(IndexOfChild(item, kInsertionOrder)));
  if (TemplateSizesToSelf()) CentreAtWidestWidth(*item);
  // The new row sits in slot count, so it shows record m_topIndex + count.
  UpdateItemControl(m_topIndex + count);
  return S_OK;
}

HRESULT LListBox::UpdateItemControl(LONG i) {
  const LONG k = GetItemControlPosition(i);
  RCPtr<LListBoxItem> item = GetItemControl(k);
  if (!item) return 1;
  const ItemRecord &record = GetItemRecordOrEmpty(i);
  item->SetText(record.data ? record.data->ToString() : String());
  item->SetValue(record.selected);
  item->SetMarked(record.marked != 0);
  // Rows past the last record are disabled, so OnItemConditions ignores them.
  item->SetEnabled(i < GetItemCount());
  item->SetBlank(record.blank != 0);
  return S_OK;
}

HRESULT LListBox::RefreshItemControlsFrom(LONG i) {
  const LONG end = m_topIndex + GetItemControlCount();
  // Rebinds from i, or from the top when i lies above it, to the end of the pool, since inserts
  // and removals shift every later record.
  for (LONG j = std::max(i, m_topIndex); j < end; ++j)
    if (UpdateItemControl(j) < 0) break;
  return S_OK;
}

HRESULT LListBox::RefreshItem(LONG i) {
  if (RCPtr<LListBoxItem> item = GetItemControl(GetItemControlPosition(i)))
    item->SetText(GetItemText(i));
  UpdateItemControl(i);
  FitHeightInMenuMode();
  return S_OK;
}

// --- Widths and heights. ---

bool LListBox::TemplateExpands() const { return m_templateDescriptor && m_templateTextOverflowX == 1; }

bool LListBox::TemplateSizesToSelf() const {
  return !m_templateDescriptor || m_templateXSizeKind == LLayoutDescriptor::kSizeToSelf;
}

LONG LListBox::GetItemWidth(LONG i) {
  // With no rows there is no font to measure with, so every width is 0.
  if (i < 0 || i >= GetItemCount() || GetItemControlCount() == 0) return 0;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  RCPtr<LMeasurementRenderer> renderer = app ? app->GetMeasuringRenderer() : RCPtr<LMeasurementRenderer>();
  RectT<float> box;
  if (renderer) renderer->MeasureText(box, GetItemText(i), GetItemControl(0)->GetFont());
  // Text-free template width plus measured text width, rounded: base 20 and text 37.6 give 58.
  return static_cast<LONG>(static_cast<float>(m_itemBaseWidth) + box.width + 0.5f);
}

HRESULT LListBox::RecomputeWidestItem() {
  if (m_bulkUpdate) return 1;
  LONG widest = 0;
  for (LONG j = 0; j < GetItemCount(); ++j) widest = std::max(widest, GetItemWidth(j));
  // An unchanged width does nothing; ApplyDescriptor sets -1 to force the call through.
  if (widest == m_widestItemWidth) return 1;
  return SetWidestItem(widest);
}

HRESULT LListBox::SetWidestItem(LONG width) {
  if (m_bulkUpdate) return 1;
  m_widestItemWidth = width;
  UpdateItemWidths();
  // The vertical bar's thickness is added to the widest item.
  if (TemplateExpands()) SetWidthToContent(GetBarThickness().x + m_widestItemWidth);
  return S_OK;
}

HRESULT LListBox::OnScrollBarsChanged(LONG flag) {
  if (flag == 1 && TemplateExpands()) SetWidthToContent(GetBarThickness().x + m_widestItemWidth);
  return LScrollView::OnScrollBarsChanged(flag);
}

HRESULT LListBox::UpdateItemWidths() {
  if (m_bulkUpdate) return 1;
  RCPtr<LControl> keepAlive(this);
  // Rows that don't size to themselves get only the height extent.
  if (!TemplateSizesToSelf()) return SetClientExtent(0, GetItemsHeight());
  SetClientExtent(m_widestItemWidth, GetItemsHeight());
  for (LONG k = 0; k < GetItemControlCount(); ++k)
    if (RCPtr<LListBoxItem> item = GetItemControl(k)) CentreAtWidestWidth(*item);
  return S_OK;
}

void LListBox::CentreAtWidestWidth(LListBoxItem &item) {
  if (!item.GetPlacementRecord()) return;
  AxisPosition position;
  AxisSize size;
  item.GetPlacementRecord()->GetPlacement(0, position, size);
  // Each row is centred in the client area at the widest item's fixed width.
  position.anchor = 0.5f;
  position.kind = LLayoutDescriptor::kToClient;
  position.rel = 0.5f;
  position.abs = 0;
  size.kind = LLayoutDescriptor::kSizeToSelf;
  size.rel = 0;
  size.abs = m_widestItemWidth;
  item.SetAxisPlacement(0, position, size);
}

HRESULT LListBox::SetWidthToContent(double width) {
  if (!GetPlacementRecord()) return E_FAIL;
  AxisPosition position;
  AxisSize size;
  GetPlacementRecord()->GetPlacement(0, position, size);
  size.kind = LLayoutDescriptor::kSizeToSelf;
  size.rel = 0;
  // Outer width is the current non-client width plus the content: rect 120, client 100 and content
  // 150.4 give 170.
  size.abs = RoundHalfAway(GetRect().width - GetClientArea().width + width);
  return SetAxisPlacement(0, position, size);
}

HRESULT LListBox::FitHeightToItems(double height) {
  if (m_bulkUpdate) return 1;
  if (!GetPlacementRecord()) return E_FAIL;
  AxisPosition position;
  AxisSize size;
  GetPlacementRecord()->GetPlacement(1, position, size);
  size.kind = LLayoutDescriptor::kSizeToSelf;
  size.rel = 0;
  size.abs = RoundHalfAway(GetRect().height - GetClientArea().height + height);
  return SetAxisPlacement(1, position, size);
}

void LListBox::FitHeightInMenuMode() {
  if (m_menuMode) FitHeightToItems(GetItemsHeight());
}

HRESULT LListBox::SnapHeightLimitsToItems() {
  const RCPtr<LLayoutDescriptor> &record = GetPlacementRecord();
  if (!record) return E_FAIL;
  const double nonClient = std::trunc(GetRect().height - GetClientArea().height);
  const double step = std::max<LONG>(1, m_itemHeight);
  auto snap = [&](double &value) {
    // Positive values snap down to non-client height plus whole rows, at least one: with
    // non-client 4 and rows 14, a maximum of 100 becomes 102 and a minimum of 10 becomes 18; zero
    // is left alone.
    if (value > 0) value = std::max(nonClient + step * std::floor(value / step), nonClient + step);
  };
  AxisLimit minimum, maximum;
  record->GetSizeLimits(1, minimum, maximum);
  if (minimum.abs > 0 || maximum.abs > 0) {
    snap(minimum.abs);
    snap(maximum.abs);
    SetAxisSizeLimits(1, minimum, maximum);
  }
  AxisPosition position;
  AxisSize size;
  record->GetPlacement(1, position, size);
  if (size.abs > 0) {
    snap(size.abs);
    SetAxisPlacement(1, position, size);
  }
  return S_OK;
}

void LListBox::MeasureTemplate(LControl &templateControl) {
  // The list's width before measuring, kept as a minimum width below.
  const double w0 = std::trunc(GetRect().width);
  const String saved = templateControl.GetText();
  templateControl.SetText(String());
  // Width with no text is the base added to every measured text width.
  m_itemBaseWidth = RoundHalfAway(templateControl.GetRect().width);
  templateControl.SetText(String(u"{WXyg|}"));
  m_itemHeight = RoundHalfAway(templateControl.GetRect().height);
  // A template reporting no height falls back to 14.
  if (m_itemHeight < 1) m_itemHeight = 14;
  templateControl.SetText(saved);
  if (const RCPtr<LLayoutDescriptor> &layout = templateControl.GetPlacementRecord()) {
    m_templateTextOverflowX = layout->textOverflowX;
    m_templateXSizeKind = layout->xSizeToKind;
  }
  if (TemplateExpands() && GetPlacementRecord()) {
    AxisLimit minimum, maximum;
    GetPlacementRecord()->GetSizeLimits(0, minimum, maximum);
    // An expanding list without a minimum width never shrinks below its measured width.
    if (minimum.abs == 0) {
      minimum.abs = w0;
      SetAxisSizeLimits(0, minimum, maximum);
    }
  }
  // Fits at least one row, even when empty.
  if (m_menuMode) FitHeightToItems(static_cast<double>(m_itemHeight) * std::max<LONG>(GetItemCount(), 1));
  // Set last: EnsureItemControls refuses to make rows until it is set.
  m_templateMeasured = true;
}

void LListBox::ReplaceTemplate(const RCPtr<LControlDescriptor> &descriptor) {
  m_templateDescriptor = descriptor;
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  if (!app || !app->GetControlFactory()) return;
  // Measured as a child, then dropped: the template itself is never shown.
  RCPtr<LControl> measured = app->GetControlFactory()->CreateControlFromDescriptor(descriptor, RCPtr<LControl>(this));
  if (!measured) return;
  MeasureTemplate(*measured);
  measured->Detach();
}

void LListBox::AdoptNumberedItems() {
  // Adopts children item1, item2 and so on as fixed rows; the first gap ends the walk.
  for (LONG n = 1;; ++n) {
    String name;
    name.Format(u"item%d", n);
    auto *item = dynamic_cast<LListBoxItem *>(FindChildControl(name).Get());
    if (!item) break;
    if (n == 1) MeasureTemplate(*item);
    m_itemControls.push_back(static_cast<unsigned>(IndexOfChild(item, kInsertionOrder)));
    const LONG i = GetItemCount();
    InsertItemRecord(i);
    // Each adopted row's text becomes its record's data.
    GetItemRecord(i).data = RCPtr<LTaggableObject>(new LWrappedString(item->GetText()));
    RegisterItem(*item);
  }
  RefreshItemControlsFrom(m_topIndex);
  FitHeightInMenuMode();
  UpdateItemWidths();
  if (m_sorted) SortItems();
}

// --- Overridden operations. ---

HRESULT LListBox::Initialize() {
  const HRESULT result = LScrollView::Initialize();
  CreateOwnHandler();
  if (result < 0) return result;
  SetAutoClientExtent(0, 0, 0);
  // Without a templateItem child, the numbered children are the only rows, since
  // EnsureItemControls needs a template.
  RCPtr<LControl> templateControl = FindChildControl(u"templateItem");
  if (!templateControl) {
    AdoptNumberedItems();
    return result;
  }
  m_templateDescriptor = templateControl->GetDescriptor();
  MeasureTemplate(*templateControl);
  // Only the descriptor is kept; the measured template is detached.
  templateControl->Detach();
  // Scrolling steps by whole rows.
  SetVerticalStepMode(true, m_itemHeight);
  UpdateBars();
  // Records come from the string table before any rows are made.
  if (GetStringTable()) LoadItemsFromStringTable(GetStringTable());
  EnsureItemControls();
  RefreshItemControlsFrom(m_topIndex);
  return result;
}

HRESULT LListBox::AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor) {
  if (!child) {
    // A null child stands for a template descriptor during a re-skin; any other null child fails.
    if (!descriptor || descriptor->name != String(u"templateItem")) return E_FAIL;
    ReplaceTemplate(descriptor);
    return S_OK;
  }
  // Children without a descriptor are accepted but not added.
  if (!descriptor) return S_OK;
  return LScrollView::AddChild(child, descriptor);
}

HRESULT LListBox::ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  if (!IsCreated() || !descriptor) return LScrollView::ApplyDescriptor(descriptor);
  RCPtr<LControl> keepAlive(this);
  m_applyingDescriptor = true;
  // Cleared so no row can be made from the old template while the base applies the new skin.
  m_templateDescriptor.Reset();
  // The re-application drops the item controls (no descriptor names them);
  // the new skin's template makes them again.
  const HRESULT result = LScrollView::ApplyDescriptor(descriptor);
  // The base application dropped the rows, so the pool is emptied.
  m_itemControls.clear();
  for (LONG k = 0; k < descriptor->children.GetCount(); ++k)
    if ((*descriptor->children.GetAt(k))->name == String(u"templateItem"))
      AddChild(RCPtr<LControl>(), *descriptor->children.GetAt(k));
  m_applyingDescriptor = false;
  SetVerticalStepMode(true, m_itemHeight);
  EnsureItemControls();
  RefreshItemControlsFrom(m_topIndex);
  m_widestItemWidth = -1;
  RecomputeWidestItem();
  return result;
}

HRESULT LListBox::OnChildRemoved(const RCPtr<LControl> &child, LONG index) {
  const auto found = std::find(m_itemControls.begin(), m_itemControls.end(), static_cast<unsigned>(index));
  if (found != m_itemControls.end() && dynamic_cast<LListBoxItem *>(child.Get())) m_itemControls.erase(found);
  // Later indices shift down: pool 2, 3, 4 with child 3 removed becomes 2, 3.
  for (unsigned &stored : m_itemControls)
    if (static_cast<LONG>(stored) > index) --stored;
  return LScrollView::OnChildRemoved(child, index);
}

HRESULT LListBox::EndExtentChange() {
  const HRESULT result = LScrollView::EndExtentChange();
  // A larger area may need more rows.
  EnsureItemControls();
  return result;
}

HRESULT LListBox::OnChildLayoutChanged(const RCPtr<LControl> &child) {
  const HRESULT result = LScrollView::OnChildLayoutChanged(child);
  EnsureItemControls();
  return result;
}

HRESULT LListBox::ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset) {
  if (newOffset.y != oldOffset.y) {
    // Top record is the offset divided by the row height, truncated: offset 70 with rows 14 high
    // gives 5.
    const LONG newTop = static_cast<LONG>(static_cast<unsigned>(newOffset.y / std::max<LONG>(1, m_itemHeight)));
    if (newTop != m_topIndex) {
      m_topIndex = newTop;
      RefreshItemControlsFrom(newTop);
    }
    // A focused row is shown again so that it takes its new place.
    if (RCPtr<LRootWindow> root = FindRootWindow())
      if (const RCPtr<LControl> focused = root->GetFocusControl(); focused && IndexOfItemControl(focused.Get()) >= 0) {
        focused->SetVisible(false);
        focused->SetVisible(true);
      }
  }
  return LScrollView::ScrollTo(oldOffset, newOffset);
}

HRESULT LListBox::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const HRESULT result = LScrollView::OnConditionsChanged(param);
  if (!param) return result;
  const DWORD changed = param->previousConditions ^ param->newConditions;
  if (!(changed & (ControlCondition::Enabled | ControlCondition::HasFocus))) return result;
  // Look 1 when disabled, 2 when focused, else 0; a skin without that look falls back to 0.
  LONG look = !IsEnabled(true) ? 1 : (HasFocus() ? 2 : 0);
  if (look >= GetLookCount() || !GetLook(look)) look = 0;
  ShowLook(look);
  return result;
}

}  // namespace VN
