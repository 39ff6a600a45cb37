// The framework's list control: a scroll view that shows a list of text
// records, keeps a selection and reports selection, activation, double
// clicks and per-item hover and drag changes. The list is virtual: the
// records live here, and a few item controls (LListBoxItem, cloned from the
// skin's "templateItem") cover the visible client area one item height
// apart and are bound to other records as the list scrolls.
//
// Contracts:
// - Record i is shown by item control i - topIndex. Item controls are added
//   whenever the visible area grows past the last one and are never removed
//   by the list; those below the last record show an empty text, disabled.
// - The vertical scroll offset is a whole number of items (step mode of the
//   scroll view with the item height).
// - selectedCount is the number of records whose selected value is at least
//   0.5; anchor and caret are -1 or valid record indices after every removal,
//   and they stay on their records when records are inserted or removed
//   before them (a removed caret moves to a selected neighbour first).
// - Notifications, ids as exact strings: "NID_SELECTION_CHANGE" after a
//   selection change (never in menu mode), "NID_ITEM_ACTIVATED" when an item
//   is activated and the list has a parent, "NID_ITEM_DOUBLE_CLICKED" after
//   the selection step of a double click's second click, and
//   "NID_ITEM_HOVER_CONDITION_CHANGE" / "NID_ITEM_LEFT_DRAG_CONDITION_CHANGE"
//   (LItemConditionsParam) for enabled item controls.
// - Menu mode (drop-down lists and menus): hover and drags select, the
//   release activates, activation hides the list, and the height follows
//   the item count.
// - A template laid out with zero height cannot fill the visible area: the
//   list stops adding item controls when a new one does not end lower than
//   the one before it, so such a skin gets one item control.
// - The list's width between measuring the template and restoring its size
//   rule is not kept: the layout's width stands, apart from the "Expand"
//   minimum.
// - UI thread only.
//
// Derived lists (checked list box, popup menu) keep their own record type
// by overriding the record operations (GetItemCount .. EraseItemRecord);
// every other operation reaches the records only through them.
#pragma once

#include <vector>

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Lists/ListBoxItem.h"
#include "Controls/Containers/ScrollView.h"

namespace VN {

class LListBox : public LControlWithHandler<LListBox, LScrollView> {
 public:
  // One record. Its text is the data's ToString (empty without data).
  struct ItemRecord {
    RCPtr<LTaggableObject> data;
    double selected = 0;
    BYTE marked = 0;
    BYTE blank = 0;
  };

  LListBox(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  // --- Virtual operations added after the scroll view's, in slot order. ---
  virtual LONG GetItemCount();
  // n, or the negated count reached when it differs from n.
  virtual LONG SetItemCount(LONG n);
  // Hook called before "NID_SELECTION_CHANGE" would be sent (menu mode too).
  virtual HRESULT OnSelectionChanged();
  // Hook called first when an item is activated.
  virtual HRESULT OnItemActivated();
  // Creates one more item control below the last one and binds it.
  virtual HRESULT AddItemControl();
  // Binds the item control showing record i (text, value, marked, enabled,
  // blank); 1 when no item control shows it.
  virtual HRESULT UpdateItemControl(LONG i);
  // itemBaseWidth plus the record's text width in the first item control's
  // font; 0 out of range or without item controls.
  virtual LONG GetItemWidth(LONG i);
  // The content height: records x itemHeight.
  virtual LONG GetItemsHeight();
  // Keyboard moves, hover selection and activation skip unselectable items.
  virtual bool IsItemSelectable(LONG i);
  virtual HRESULT SwapItemRecords(LONG i, LONG j);
  // No bounds check: callers check.
  virtual ItemRecord &GetItemRecord(LONG i);
  // Inserts the empty record {null, 0.0, 0, 0} at i.
  virtual HRESULT InsertItemRecord(LONG i);
  virtual HRESULT EraseItemRecord(LONG i);

  // --- Overridden operations. ---
  HRESULT EndExtentChange() override;
  HRESULT OnChildLayoutChanged(const RCPtr<LControl> &child) override;
  HRESULT ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset) override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnChildRemoved(const RCPtr<LControl> &child, LONG index) override;
  HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) override;
  HRESULT OnLeftButtonUp(const RCPtr<LMouseButtonParam> &param) override;
  HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) override;
  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT Initialize() override;
  // Without a child: a descriptor named "templateItem" becomes the template
  // (measured, 0); any other gives E_FAIL.
  HRESULT AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor) override;
  // Fits the width again for flag 1 when the template's text expands.
  HRESULT OnScrollBarsChanged(LONG flag) override;

  // --- Records. ---
  // i; refreshes the rows from i, the widths, and sorts when sorted.
  HRESULT InsertItem(LONG i, const RCPtr<LTaggableObject> &data);
  // The new count; E_INVALIDARG for i past the end.
  HRESULT RemoveItem(LONG i);
  HRESULT RemoveAllItems();
  // 0, also (without effect) out of range.
  HRESULT SetItemData(LONG i, const RCPtr<LTaggableObject> &data);
  // Writes all four fields and refreshes; selectedCount and listeners are
  // left alone, so use it where the selected state does not change.
  HRESULT SetItem(LONG i, const RCPtr<LTaggableObject> &data, double selected, bool marked, bool blank);
  // 1 when done, 0 past the end.
  HRESULT SetItemMarked(LONG i, bool marked);
  HRESULT SetItemBlank(LONG i, bool blank);
  bool IsItemMarked(LONG i);
  double IsItemSelected(LONG i);
  // The record, or a shared empty one past the end.
  const ItemRecord &GetItemRecordOrEmpty(LONG i);
  String GetItemText(LONG i);
  // Loads "ITEM.<n>" entries (text n at index n, gaps empty); numbers below
  // 0 or from kMostStringTableItems on name no item. E_INVALIDARG without a
  // table.
  HRESULT LoadItemsFromStringTable(const RCPtr<LStringTable> &table);
  static constexpr int kMostStringTableItems = 65536;

  // --- Selection. ---
  // Stores the value, keeps selectedCount, updates the row; sends nothing.
  HRESULT SetItemSelected(LONG i, double value);
  // The selection primitive: last < 0 means first; returns first, or
  // E_INVALIDARG for first past the end.
  HRESULT SelectRange(LONG first, LONG last, bool clearOthers);
  // 1 when i is past the end or not selected.
  HRESULT DeselectItem(LONG i);
  HRESULT DeselectAll();
  // The selected record indices, ascending.
  const Array<unsigned> &GetSelectedIndices();
  LONG GetSelectedCount() const { return m_selectedCount; }
  LONG GetCaretIndex() const { return m_caretIndex; }
  LONG GetAnchorIndex() const { return m_anchorIndex; }
  void SetCaretIndex(LONG caret) { m_caretIndex = caret; }
  void SetAnchorIndex(LONG anchor) { m_anchorIndex = anchor; }
  // Runs OnItemActivated, hides the list in menu mode and sends
  // "NID_ITEM_ACTIVATED" when the list has a parent; nothing for a record
  // past the end or not selectable.
  HRESULT ActivateItem(LONG i);
  // Scrolls by whole items until record i is fully visible; E_INVALIDARG
  // past the end.
  HRESULT EnsureVisible(LONG i);
  // Highest index whose text matches; -1 when none.
  LONG FindItemByText(const String &text, bool caseSensitive);
  // Selects the first match after `after`, wrapping; its index or -1.
  LONG SelectNextByText(const String &text, LONG after, bool caseSensitive);

  // --- Item controls. ---
  // The record under a point of the list's coordinates, -1 when none.
  LONG ItemIndexAtPoint(const PointT<LONG> &point);
  // The rectangle of the item control showing record i; zero when none.
  RectT<double> GetItemRect(LONG i);
  // The record an item control shows; -1 for a control that is none.
  LONG IndexOfItemControl(const LControl *control);
  // i - topIndex when an item control shows record i, else -1.
  LONG GetItemControlPosition(LONG i);
  // The item control at position k (top to bottom); null outside.
  RCPtr<LListBoxItem> GetItemControl(LONG k) const;
  LONG GetItemControlCount() const { return static_cast<LONG>(m_itemControls.size()); }
  // Sets or clears the hover condition of the row showing record i; 1 when
  // none shows it.
  HRESULT SetItemControlHover(LONG i, bool hover);
  // ShowLook on the row showing record i when that look exists, else 1.
  HRESULT ShowItemControlLook(LONG i, LONG look);
  void SetMenuMode(bool menuMode);
  bool IsMenuMode() const { return m_menuMode; }
  // Cuts the vertical minimum, maximum and size down to whole items.
  HRESULT SnapHeightLimitsToItems();
  // Adds item controls until the last one passes the visible bottom.
  HRESULT EnsureItemControls();
  HRESULT RefreshItemControlsFrom(LONG i);
  HRESULT RefreshItem(LONG i);
  // Re-sorts the records by text (case-insensitive); anchor and caret follow
  // their records.
  HRESULT SortItems();

  // --- Widths and heights. ---
  HRESULT RecomputeWidestItem();
  HRESULT SetWidestItem(LONG width);
  HRESULT UpdateItemWidths();
  HRESULT SetWidthToContent(double width);
  // 1 while bulk updating.
  HRESULT FitHeightToItems(double height);

  LONG GetItemHeight() const { return m_itemHeight; }
  LONG GetItemBaseWidth() const { return m_itemBaseWidth; }
  LONG GetWidestItemWidth() const { return m_widestItemWidth; }
  LONG GetTopIndex() const { return m_topIndex; }
  bool IsMultipleSelection() const { return m_multipleSelection; }
  const RCPtr<LControlDescriptor> &GetTemplateDescriptor() const { return m_templateDescriptor; }

 protected:
  // Fits the height to the items in menu mode.
  void FitHeightInMenuMode();
  // Settings no skin gives: owners that need them set them before use.
  void SetSelectionSettings(bool multiple, LONG style) {
    m_multipleSelection = multiple;
    m_selectionStyle = style;
  }
  void SetSorted(bool sorted) { m_sorted = sorted; }
  // Row chrome a derived list measures itself (a popup menu's rows).
  void SetItemBaseWidth(LONG width) { m_itemBaseWidth = width; }
  bool IsBulkUpdate() const { return m_bulkUpdate; }

 private:
  HRESULT OnItemMouseDown(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnItemConditions(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT ClickItem(LListBoxItem &item, const LMouseButtonParam &param);
  void ToggleItem(LListBoxItem &item, LONG i);
  void NotifySelectionChanged();
  void MeasureTemplate(LControl &templateControl);
  void RegisterItem(LListBoxItem &item);
  void AdoptNumberedItems();
  void ReplaceTemplate(const RCPtr<LControlDescriptor> &descriptor);
  // The nearest selectable record from `from` in steps of `step`; -1.
  LONG NextSelectable(LONG from, LONG step);
  HRESULT MoveCaret(LONG step, bool extend);
  // The bar's own key handling ("NID_SIBLING_KEY" handed to it); nothing
  // without a bar.
  void PassKeyToBar(const RCPtr<LScrollbar> &bar, const LKeyParam &param);
  // The row centred in the client area at the widest item's width.
  void CentreAtWidestWidth(LListBoxItem &item);
  bool TemplateExpands() const;
  bool TemplateSizesToSelf() const;
  LONG LastFullyVisible();

  LONG m_itemBaseWidth = 0;
  LONG m_widestItemWidth = 0;
  std::vector<ItemRecord> m_records;
  // Child indices (insertion order) of the item controls, top to bottom.
  std::vector<unsigned> m_itemControls;
  RCPtr<LControlDescriptor> m_templateDescriptor;
  LONG m_templateTextOverflowX = 0;
  LONG m_templateXSizeKind = LLayoutDescriptor::kSizeToSelf;
  LONG m_anchorIndex = -1;
  LONG m_caretIndex = -1;
  bool m_multipleSelection = false;
  LONG m_selectionStyle = 1;
  bool m_menuMode = false;
  bool m_sorted = false;
  LONG m_itemHeight = 14;
  Array<unsigned> m_selectedIndices;
  LONG m_selectedCount = 0;
  LONG m_itemDragThreshold = 1;
  LONG m_topIndex = 0;
  bool m_inEnsureItemControls = false;
  bool m_applyingDescriptor = false;
  bool m_templateMeasured = false;
  bool m_bulkUpdate = false;
};

}  // namespace VN
