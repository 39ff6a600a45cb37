// A table: a panel whose columns are list boxes without scroll bars
// ("listboxNoScroll1", "listboxNoScroll2", ...) side by side, each with an
// optional header button above it ("buttonColumnHeader1", ...). The owner
// fills every column itself, row for row. The panel keeps the rows
// together: it scrolls every column as one, mirrors a row's selection and
// hover highlight across the columns, forwards activation and double
// clicks, and sorts all columns by the column whose header was clicked,
// ascending first, then alternating.
//
// Contracts:
// - Columns and headers are found once, in Initialize, counting from 1
//   until a name is missing or names another class; later children are not
//   tracked. Columns are docked vertically: they scroll only through their
//   own offsets, which follow the panel's (and the panel follows the first
//   column when that scrolls by itself).
// - Every row is selected alike in every column; "NID_SELECTION_CHANGE"
//   (no parameter) follows each selection change of a column, once, and
//   never during a sort.
// - A sort moves each row's data (so its texts) as one, compared by the
//   clicked column's text without case (ASCII letters folded; equal texts
//   keep their order); a row's selection and marked flag follow its data.
//   It runs over the first column's row count: a shorter column is filled
//   up with empty rows first (its texts then move with their rows; as a
//   key it sorts empty texts for the rows it lacked), longer ones keep their
//   extra rows in place. A header without a column sorts by empty texts
//   (nothing moves).
//   It throws FailedResultException when the panel cannot stop or resume
//   listening to a column's selection.
// - A skin with a different number of headers and columns is accepted:
//   each header sorts the column of its number.
// - UI thread only.
#pragma once

#include <vector>

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Buttons/Button.h"
#include "Controls/Lists/ListBox.h"
#include "Controls/Containers/Panel.h"

namespace VN {

class LMultiColumnListBox : public LControlWithHandler<LMultiColumnListBox, LPanel> {
 public:
  LMultiColumnListBox(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT Initialize() override;
  HRESULT OnInitialized() override;
  HRESULT ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset) override;
  HRESULT OnChildLayoutChanged(const RCPtr<LControl> &child) override;
  RectT<double> GetContentExtent() override;

  // Sorts every column's rows by the texts of column `column` (0-based).
  HRESULT PerformSort(LONG column);

  LONG GetColumnCount() const { return static_cast<LONG>(m_columns.size()); }
  LONG GetHeaderCount() const { return static_cast<LONG>(m_headers.size()); }
  // The row under the pointer; -1 when none.
  LONG GetHoveredRow() const { return m_hoveredRow; }

 private:
  // The column's place, -1 for a sender that is no column.
  LONG ColumnIndex(const LNotificationDistributor *sender) const;
  // The right edge of the last column by the first column's content height.
  void UpdateClientExtent();
  HRESULT OnColumnSelection(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnColumnHover(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnColumnActivated(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnColumnDoubleClicked(const RCPtr<LNotificationDistributor> &sender,
                                const RCPtr<LNotification> &notification);
  HRESULT OnFirstColumnScrolled(const RCPtr<LNotificationDistributor> &sender,
                                const RCPtr<LNotification> &notification);
  HRESULT OnFirstColumnExtent(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnHeaderClick(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);

  std::vector<RCPtr<LListBox>> m_columns;
  std::vector<RCPtr<LButton>> m_headers;
  std::vector<bool> m_sortAscending;
  LONG m_hoveredRow = -1;
};

}  // namespace VN
