/*
 * Joins a panel's numbered list box columns and header buttons into one table. Initialize finds
 * the parts and registers the panel for their notifications, and the handlers then keep the
 * columns in step. A column's selection or hover change is copied to the other columns while that
 * column's own report is suspended. The first column's scrolling and extent drive the panel's, and
 * the panel's scrolling drives every column's. A header click sorts all columns by the matching
 * column: the selection handlers are unregistered, the records' data is reordered in place, the
 * rows are rebound and the handlers are registered again.
 */
#include "Controls/Lists/MultiColumnListBox.h"

#include "ControlBase/Control/ConditionsParam.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/ArrayUtils.h"

namespace VN {

namespace {

constexpr const WCHAR *kColumnSelection = u"NID_SELECTION_CHANGE";
constexpr const char *kSortFunction = "VN::LMultiColumnListBox::PerformSort";
constexpr const char *kSortFile = "Controls\\MultiColumnListBox";

// Formats the name from the pattern and the number, then returns the child only when it is of
// class T. A missing child and a child of another class both give null, which ends the numbering
// loops in Initialize.
template <class T>
RCPtr<T> FindNumberedPart(const LControl &owner, const char16_t *format, LONG number) {
  LControl::String name;
  name.Format(format, number);
  return RCPtr<T>(dynamic_cast<T *>(owner.FindChildControl(name).Get()));
}

// Re-applies the vertical placement docked: the part keeps its place while
// the panel scrolls.
void DockVertically(LControl &part) {
  const RCPtr<LLayoutDescriptor> &record = part.GetPlacementRecord();
  if (!record) return;
  AxisPosition position;
  AxisSize size;
  record->GetPlacement(1, position, size);
  position.docked = true;
  part.SetAxisPlacement(1, position, size);
}

// A column without a horizontal maximum keeps its minimum and gets none; a
// missing vertical minimum becomes one row, a missing maximum none.
void ApplyColumnLimits(LListBox &column) {
  const RCPtr<LLayoutDescriptor> &record = column.GetPlacementRecord();
  if (!record) return;
  AxisLimit minimum, maximum;
  record->GetSizeLimits(0, minimum, maximum);
  // An abs of zero counts as an unset limit here. When both vertical limits are set, the column
  // keeps them unchanged.
  if (maximum.abs == 0) column.SetAxisSizeLimits(0, minimum, AxisLimit());
  record->GetSizeLimits(1, minimum, maximum);
  if (minimum.abs != 0 && maximum.abs != 0) return;
  if (minimum.abs == 0) {
    minimum = AxisLimit();
    // With a row height of 20, a column that has no vertical minimum gets a minimum of 20.
    minimum.abs = column.GetItemHeight();
  }
  if (maximum.abs == 0) maximum = AxisLimit();
  column.SetAxisSizeLimits(1, minimum, maximum);
}

}  // namespace

// --- Life cycle. ---

HRESULT LMultiColumnListBox::Initialize() {
  const HRESULT result = LPanel::Initialize();
  OwnHandler &handler = CreateOwnHandler();
  // Numbering starts at 1 and stops at the first gap, so a skin with columns 1, 2 and 4 yields two
  // columns.
  for (LONG n = 1;; ++n) {
    RCPtr<LListBox> column = FindNumberedPart<LListBox>(*this, u"listboxNoScroll%d", n);
    if (!column) break;
    const RCPtr<LNotificationDistributor> distributor(column);
    handler.Register(&LMultiColumnListBox::OnColumnHover, distributor, u"NID_ITEM_HOVER_CONDITION_CHANGE");
    handler.Register(&LMultiColumnListBox::OnColumnSelection, distributor, kColumnSelection);
    handler.Register(&LMultiColumnListBox::OnColumnActivated, distributor, u"NID_ITEM_ACTIVATED");
    handler.Register(&LMultiColumnListBox::OnColumnDoubleClicked, distributor, u"NID_ITEM_DOUBLE_CLICKED");
    // Only the first column's scrolling and content extent drive the panel; the other columns
    // follow.
    if (n == 1) {
      handler.Register(&LMultiColumnListBox::OnFirstColumnScrolled, distributor, u"NID_SCROLL_OFFSET_CHANGE");
      handler.Register(&LMultiColumnListBox::OnFirstColumnExtent, distributor, u"NID_CLIENT_EXTENT_CHANGE");
    }
    DockVertically(*column);
    m_columns.push_back(column);
  }
  for (LONG n = 1;; ++n) {
    RCPtr<LButton> header = FindNumberedPart<LButton>(*this, u"buttonColumnHeader%d", n);
    if (!header) break;
    handler.Register(&LMultiColumnListBox::OnHeaderClick, RCPtr<LNotificationDistributor>(header), u"NID_LEFT_CLICK");
    DockVertically(*header);
    m_headers.push_back(header);
  }
  // Every column starts out ascending, so the first click on its header sorts ascending.
  m_sortAscending.assign(m_columns.size(), true);
  SetAutoClientExtent(0, 0, 0);
  // The vertical step is one row of the first column, or 1 when there are no columns.
  SetVerticalStepMode(true, m_columns.empty() ? 1 : m_columns.front()->GetItemHeight());
  return result;
}

HRESULT LMultiColumnListBox::OnInitialized() {
  const HRESULT result = LPanel::OnInitialized();
  if (m_columns.empty()) return result;
  // Columns from the second onward are made focusable; the first keeps the setting it was
  // initialized with.
  for (size_t k = 1; k < m_columns.size(); ++k) m_columns[k]->SetFocusable(true);
  SetVerticalStepMode(true, m_columns.front()->GetItemHeight());
  UpdateBars();
  for (const RCPtr<LListBox> &column : m_columns) ApplyColumnLimits(*column);
  UpdateClientExtent();
  return result;
}

// --- Scrolling and extent. ---

void LMultiColumnListBox::UpdateClientExtent() {
  if (m_columns.empty()) return;
  // The width is the last column's right edge and the height is the first column's content height.
  // For a last column ending at 300 and a first column 400 high, the extent is 300 by 400.
  SetClientExtent(m_columns.back()->GetRect().Right(), m_columns.front()->GetClientExtent().y);
}

HRESULT LMultiColumnListBox::ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset) {
  if (!m_columns.empty() && GetOwnHandler()) {
    // This reference keeps the panel alive while the columns' callbacks run.
    RCPtr<LControl> keepAlive(this);
    // The first column's scroll report is suspended while the columns move. Otherwise
    // OnFirstColumnScrolled would set the panel's offset again in the middle of this scroll.
    CAutoNotificationDisabler<LMultiColumnListBox> suspended(
        GetOwnHandler(), RCPtr<LNotificationDistributor>(m_columns.front()), u"NID_SCROLL_OFFSET_CHANGE");
    // Each column keeps its own horizontal offset and takes only the panel's new vertical offset.
    for (const RCPtr<LListBox> &column : m_columns)
      column->SetScrollOffset(PointT<double>(column->GetScrollOffset().x, newOffset.y));
  }
  return LPanel::ScrollTo(oldOffset, newOffset);
}

HRESULT LMultiColumnListBox::OnFirstColumnScrolled(const RCPtr<LNotificationDistributor> &,
                                                   const RCPtr<LNotification> &) {
  // The panel's own horizontal offset stays: the columns' is their own.
  SetScrollOffset(PointT<double>(GetScrollOffset().x, m_columns.front()->GetScrollOffset().y));
  return 1;
}

HRESULT LMultiColumnListBox::OnFirstColumnExtent(const RCPtr<LNotificationDistributor> &,
                                                 const RCPtr<LNotification> &) {
  SetVerticalStepMode(true, m_columns.front()->GetItemHeight());
  UpdateBars();
  UpdateClientExtent();
  return 1;
}

HRESULT LMultiColumnListBox::OnChildLayoutChanged(const RCPtr<LControl> &child) {
  const HRESULT result = LPanel::OnChildLayoutChanged(child);
  // Only the last column sets the table's width, so only its layout changes recompute the extent.
  if (!m_columns.empty() && child.Get() == m_columns.back().Get()) UpdateClientExtent();
  return result;
}

RectT<double> LMultiColumnListBox::GetContentExtent() {
  if (m_columns.empty()) return RectT<double>();
  LListBox &first = *m_columns.front();
  // The rectangle starts at the first column's place. Its width is the panel's client width minus
  // the x of the bar thickness, and its height is the first column's visible height.
  return RectT<double>(first.GetRect().x, first.GetRect().y, GetClientArea().width - GetBarThickness().x,
                       first.GetClientArea().height);
}

// --- Rows mirrored across the columns. ---

LONG LMultiColumnListBox::ColumnIndex(const LNotificationDistributor *sender) const {
  // Compares pointers through the distributor base, which is the type the notifications carry.
  for (size_t k = 0; k < m_columns.size(); ++k)
    if (static_cast<const LNotificationDistributor *>(m_columns[k].Get()) == sender) return static_cast<LONG>(k);
  return -1;
}

HRESULT LMultiColumnListBox::OnColumnSelection(const RCPtr<LNotificationDistributor> &sender,
                                               const RCPtr<LNotification> &) {
  const LONG source = ColumnIndex(sender.Get());
  // A report from a sender that is not a column is ignored.
  if (source < 0) return 1;
  RCPtr<LControl> keepAlive(this);
  LListBox &from = *m_columns[static_cast<size_t>(source)];
  const bool multiple = m_columns.front()->IsMultipleSelection();
  // Rows run over the first column's count, and a row is copied only into columns whose selection
  // differs from the source's. For example, with three columns, selecting row 2 in column 1
  // selects row 2 in columns 0 and 2, each with its own report suspended. The panel then sends one
  // report.
  for (LONG row = m_columns.front()->GetItemCount() - 1; row >= 0; --row) {
    const bool selected = from.IsItemSelected(row) >= 0.5;
    for (LONG k = 0; k < GetColumnCount(); ++k) {
      LListBox &column = *m_columns[static_cast<size_t>(k)];
      if (k == source || (column.IsItemSelected(row) >= 0.5) == selected) continue;
      CAutoNotificationDisabler<LMultiColumnListBox> suspended(
          GetOwnHandler(), RCPtr<LNotificationDistributor>(&column), kColumnSelection);
      if (selected)
        column.SelectRange(row, -1, !multiple);
      else
        column.DeselectItem(row);
    }
  }
  // The panel's own report carries no parameter and is sent once per handled column change.
  SendNotification(LNotification::Create(kColumnSelection));
  return 1;
}

HRESULT LMultiColumnListBox::OnColumnHover(const RCPtr<LNotificationDistributor> &sender,
                                           const RCPtr<LNotification> &notification) {
  const LONG source = ColumnIndex(sender.Get());
  auto *param = dynamic_cast<const LItemConditionsParam *>(notification->GetParameter().Get());
  if (source < 0 || !param) return 1;
  RCPtr<LControl> keepAlive(this);
  const bool wasHover = (param->previousConditions & ControlCondition::Hover) != 0;
  const bool isHover = (param->newConditions & ControlCondition::Hover) != 0;
  const LONG row = param->itemIndex;
  const LONG look = param->lookIndex;
  // Entering also requires the mouse-over flag, while leaving requires only that the hover
  // condition ends. Any other change copies the source row's look index to the same row in the
  // other columns.
  const bool entered = isHover && !wasHover && param->mouseOver;
  const bool left = wasHover && !isHover;
  // GetHoveredRow returns this value, which goes back to -1 only when the hover ends.
  if (entered) m_hoveredRow = row;
  if (left) m_hoveredRow = -1;
  for (LONG k = 0; k < GetColumnCount(); ++k) {
    if (k == source) continue;
    LListBox &column = *m_columns[static_cast<size_t>(k)];
    if (entered || left)
      column.SetItemControlHover(row, entered);
    else
      column.ShowItemControlLook(row, look);
  }
  return 1;
}

HRESULT LMultiColumnListBox::OnColumnActivated(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  SendNotification(LNotification::Create(u"NID_ITEM_ACTIVATED"));
  return 1;
}

HRESULT LMultiColumnListBox::OnColumnDoubleClicked(const RCPtr<LNotificationDistributor> &,
                                                   const RCPtr<LNotification> &) {
  SendNotification(LNotification::Create(u"NID_ITEM_DOUBLE_CLICKED"));
  return 1;
}

// --- Sorting. ---

HRESULT LMultiColumnListBox::OnHeaderClick(const RCPtr<LNotificationDistributor> &sender,
                                           const RCPtr<LNotification> &) {
  // A header sorts the column with the same number. A header numbered past the last column still
  // calls PerformSort, which then sorts by empty texts.
  for (size_t k = 0; k < m_headers.size(); ++k)
    if (static_cast<const LNotificationDistributor *>(m_headers[k].Get()) == sender.Get())
      PerformSort(static_cast<LONG>(k));
  return 1;
}

HRESULT LMultiColumnListBox::PerformSort(LONG column) {
  if (m_columns.empty()) return S_OK;
  RCPtr<LControl> keepAlive(this);
  LListBox &first = *m_columns.front();
  const LONG rows = first.GetItemCount();
  // Keys is null when the column number falls outside the columns.
  LListBox *keys = column >= 0 && column < GetColumnCount() ? m_columns[static_cast<size_t>(column)].Get() : nullptr;
  Array<StringW> texts;
  std::vector<bool> marked(static_cast<size_t>(rows)), selected(static_cast<size_t>(rows));
  for (LONG r = 0; r < rows; ++r) {
    // Rows that the key column lacks get empty texts. The marks of every column are taken from the
    // first column.
    texts.Add(keys && r < keys->GetItemCount() ? StringW(keys->GetItemText(r)) : StringW());
    marked[static_cast<size_t>(r)] = first.IsItemMarked(r);
  }
  if (keys) {
    // Selection is read from the key column; indices at or past the row count are dropped.
    const Array<unsigned> &indices = keys->GetSelectedIndices();
    for (LONG k = 0; k < indices.GetCount(); ++k)
      if (*indices.GetAt(k) < static_cast<unsigned>(rows)) selected[*indices.GetAt(k)] = true;
  }

  // Selection reports are unregistered from both the client and the own handler, so the deselect
  // and reselect steps below send nothing. A failure in either throws.
  for (auto c = m_columns.rbegin(); c != m_columns.rend(); ++c) {
    const RCPtr<LNotificationDistributor> distributor(*c);
    HRESULT removed = LNotificationClient::UnregisterNotification(distributor, kColumnSelection);
    if (!GetOwnHandler()->Unregister(distributor, kColumnSelection)) removed = E_FAIL;
    if (FAILED(removed)) ThrowFailedResult(removed, kSortFunction, kSortFile, 710);
  }
  for (const RCPtr<LListBox> &c : m_columns) {
    c->DeselectAll();
    // A shorter column gets empty rows, so that its texts move with their
    // rows instead of being overwritten by the rows it lacks.
    if (c->GetItemCount() < rows) c->SetItemCount(rows);
  }

  // A column outside the range always sorts ascending and stores no direction.
  const bool ascending = column >= 0 && column < GetColumnCount() ? m_sortAscending[static_cast<size_t>(column)] : true;
  Array<unsigned> order;
  ArrayUtils::SortIndecies(order, texts, 0, rows, [ascending](const StringW &a, const StringW &b) {
    const int compared = CompareWide(a.GetChars(), b.GetChars(), false);
    return ascending ? compared < 0 : compared > 0;
  });
  // The next click on the same header reverses the direction: ascending, then descending, then
  // ascending again.
  if (column >= 0 && column < GetColumnCount())
    m_sortAscending[static_cast<size_t>(column)] = !ascending;

  // Data and marks are written into the records and the rows bound once
  // afterwards: SetItemData per row measures the widest row again whenever
  // the row was the widest, which for rows of equal width made a sort
  // quadratic. Each column holds the same data as before, so its widest row
  // stays.
  for (auto c = m_columns.rbegin(); c != m_columns.rend(); ++c) {
    std::vector<RCPtr<LTaggableObject>> data(static_cast<size_t>(rows));
    for (LONG r = rows - 1; r >= 0; --r) data[static_cast<size_t>(r)] = (*c)->GetItemRecord(r).data;
    // order[r] is the old row that lands at r. For example, texts b, a, c sorted ascending give
    // order 1, 0, 2, so record 0 takes the data and mark of old row 1. The old data is copied out
    // first because the records are overwritten in place.
    for (LONG r = 0; r < rows; ++r) {
      LListBox::ItemRecord &record = (*c)->GetItemRecord(r);
      record.data = data[*order.GetAt(r)];
      record.marked = marked[*order.GetAt(r)] ? 1 : 0;
    }
    (*c)->RefreshItemControlsFrom(0);
  }
  for (LONG r = rows - 1; r >= 0; --r) {
    const unsigned from = *order.GetAt(r);
    // A row that was selected before the sort is selected again at its new place in every column.
    // A negative SelectRange result skips that row's remaining columns.
    if (!selected[from]) continue;
    for (auto c = m_columns.rbegin(); c != m_columns.rend(); ++c)
      if ((*c)->SelectRange(r, -1, false) < 0) break;
  }

  for (const RCPtr<LListBox> &c : m_columns) {
    // The selection handler is registered again on every column; a failure here throws after the
    // rows have already been reordered.
    const HRESULT registered = GetOwnHandler()->Register(&LMultiColumnListBox::OnColumnSelection,
                                                         RCPtr<LNotificationDistributor>(c), kColumnSelection);
    if (FAILED(registered)) ThrowFailedResult(registered, kSortFunction, kSortFile, 753);
  }
  return S_OK;
}

}  // namespace VN
