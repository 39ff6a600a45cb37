// A list box whose rows carry a check box and, optionally, an icon. Each
// record adds a checked byte and an icon of its own; each row is an
// LCheckedListBoxItem whose "checkBox" child (a button) shows the record's
// check state and icon. Type names "Framework.CheckedListBox" and
// "Framework.ListBoxWithIcons"; rows "Framework.CheckedListBoxItem".
//
// Contracts:
// - Rows show icons[i mod icons] when the skin gives icons (the docked
//   parts of a fourth look, read once in Initialize, which also makes the
//   check boxes click-through: a list with icons), else the record's own.
// - Binding a record sets the check box's value with the list's own
//   registration suspended: binding never reports a check change. Rows
//   below the last record hide their check boxes.
// - With auto toggle (the default) a click flips the check box; the list
//   stores the record's checked byte, keeps checkedCount, selects the row
//   (alone unless multiple selection) and sends "NID_ITEM_CHECK_CHANGE"
//   with an LIndexedDataWithValueParam (record index, new value). Without
//   it the box keeps its value and "NID_ITEM_CHECKBOX_CLICKED" carries the
//   value before the click; the receiver decides.
// - checkedCount is the number of checked records at all times (removing a
//   checked record lowers it).
// - A row without a "checkBox" child works as a plain list row: no check
//   box, no icon, nothing to report.
// - UI thread only.
#pragma once

#include <vector>

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Buttons/Button.h"
#include "Controls/Lists/ListBox.h"
#include "Utilities/Graphics/Bitmap.h"

namespace VN {

// A record index with a payload (may be null).
class LIndexedDataParam : public virtual LRefCountedObject {
 public:
  static RCPtr<LIndexedDataParam> Create(const RCPtr<LRefCountedObject> &data, LONG index) {
    return RCPtr<LIndexedDataParam>(new LIndexedDataParam(data, index));
  }

  RCPtr<LRefCountedObject> data;
  LONG itemIndex;

 protected:
  LIndexedDataParam(const RCPtr<LRefCountedObject> &payload, LONG index) : data(payload), itemIndex(index) {}
};

// The same with a value; `extra` is null as the lists make it.
class LIndexedDataWithValueParam : public LIndexedDataParam {
 public:
  static RCPtr<LIndexedDataWithValueParam> Create(const RCPtr<LRefCountedObject> &data, LONG index, double value) {
    return RCPtr<LIndexedDataWithValueParam>(new LIndexedDataWithValueParam(data, index, value));
  }

  RCPtr<LRefCountedObject> extra;
  double value;

 protected:
  LIndexedDataWithValueParam(const RCPtr<LRefCountedObject> &payload, LONG index, double itemValue)
      : LIndexedDataParam(payload, index), value(itemValue) {}
};

class LCheckedListBoxItem : public LControlWithHandler<LCheckedListBoxItem, LListBoxItem> {
 public:
  using LControlWithHandler::LControlWithHandler;

  // Added after the list row's operations: shows the look over the item
  // (opacity 1, `exclusive` hides the others) and, when the check box
  // follows the item's look, on the check box too; 1 when the last step
  // succeeded, else 0.
  virtual HRESULT ShowItemLook(LONG look, bool exclusive);
  // The look on the check box once the item is created (its result), else 1.
  HRESULT ShowCheckBoxLook(LONG look, bool exclusive);
  void SetCheckBoxFollowsLook(bool follows) { m_checkBoxFollowsLook = follows ? 1 : 0; }
  // The "checkBox" child; null without one.
  RCPtr<LControl> GetCheckBox() const;

  HRESULT Initialize() override;

 private:
  // The row is hot while the pointer is over its check box.
  HRESULT OnCheckBoxHover(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);

  BYTE m_checkBoxFollowsLook = 0;
};

class LCheckedListBox : public LControlWithHandler<LCheckedListBox, LListBox> {
 public:
  struct CheckedItemRecord : ItemRecord {
    BYTE checked = 0;
    // Used when the list has no shared icons; released before the data.
    RCPtr<LBitmap> icon;
  };

  LCheckedListBox(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  // Added after the list box's operations. No bounds check.
  virtual CheckedItemRecord &GetCheckedItemRecord(LONG i);

  // --- Overridden operations: the records are checked records. ---
  LONG GetItemCount() override;
  // The list box's, then CountCheckedItems.
  LONG SetItemCount(LONG n) override;
  HRESULT AddItemControl() override;
  HRESULT UpdateItemControl(LONG i) override;
  HRESULT SwapItemRecords(LONG i, LONG j) override;
  ItemRecord &GetItemRecord(LONG i) override;
  HRESULT InsertItemRecord(LONG i) override;
  HRESULT EraseItemRecord(LONG i) override;
  HRESULT Initialize() override;

  // Stores a changed state, keeps checkedCount and rebinds; sends nothing.
  void SetItemChecked(LONG i, bool checked);
  // 0 past the end.
  bool IsItemChecked(LONG i);
  void CountCheckedItems();
  LONG GetCheckedCount() const { return m_checkedCount; }
  // The row's icon (shared icons first); null past the end.
  RCPtr<LBitmap> GetItemIcon(LONG i);
  const std::vector<RCPtr<LBitmap>> &GetIcons() const { return m_icons; }
  // Copied to every check box: clicks pass through to the row.
  void SetCheckBoxClickThrough(bool clickThrough);

 protected:
  // Settings no skin gives; derived lists set them before Initialize.
  void SetCheckBoxSettings(bool followsLook, bool autoToggle) {
    m_checkBoxFollowsLook = followsLook ? 1 : 0;
    m_checkBoxAutoToggle = autoToggle ? 1 : 0;
  }

 private:
  HRESULT OnCheckBoxValue(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnCheckBoxClick(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  // Stores the check box's value in its record, selects the row and sends
  // `id`; the record index, or -1 for a box that shows no record.
  void ReportCheckBox(const RCPtr<LNotificationDistributor> &sender, const WCHAR *id);
  void StoreChecked(LONG i, bool checked);
  void SetCheckBoxValue(LControl &checkBox, double value);
  void ReadIcons();
  const WCHAR *CheckBoxEvent() const { return m_checkBoxAutoToggle ? u"NID_VALUE_CHANGE" : u"NID_LEFT_CLICK"; }

  std::vector<CheckedItemRecord> m_checkedRecords;
  BYTE m_checkBoxFollowsLook = 0;
  BYTE m_checkBoxClickThrough = 0;
  BYTE m_checkBoxAutoToggle = 1;
  LONG m_checkedCount = 0;
  std::vector<RCPtr<LBitmap>> m_icons;
};

}  // namespace VN
