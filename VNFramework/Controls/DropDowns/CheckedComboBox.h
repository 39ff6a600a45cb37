// A combo box over a checked list box: its "checkBox" button shows the
// check state and the icon of the selected item, and its looks move to the
// second set (index + 7) while any item is checked. Type names
// "Framework.CheckedComboBox" and "Framework.ComboBoxWithIcons".
//
// Contracts:
// - Without a "listBox" that is a checked list box Initialize fails with
//   E_FAIL.
// - The list's "NID_ITEM_CHECK_CHANGE" is re-sent from the combo box with
//   its parameter.
// - A list with icons makes the check box click-through.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Buttons/Button.h"
#include "Controls/Lists/CheckedListBox.h"
#include "Controls/DropDowns/ComboBox.h"

namespace VN {

class LCheckedComboBox : public LControlWithHandler<LCheckedComboBox, LComboBox> {
 public:
  LCheckedComboBox(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT Initialize() override;
  HRESULT OnInitialized() override;
  HRESULT SetItemCount(LONG count) override;
  LONG SetSelectedIndex(LONG index) override;
  HRESULT UpdateLook() override;

  // The check box then ignores hit tests and hover.
  void SetCheckBoxClickThrough(bool clickThrough);
  RCPtr<LButton> GetCheckBox() const;

 private:
  HRESULT OnItemCheckChange(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  // The image on every look of the check box, last look first.
  static void ShowCheckBoxImage(LButton &checkBox, const RCPtr<LBitmap> &image);

  RCPtr<LCheckedListBox> m_checkedList;
  bool m_checkBoxClickThrough = false;
};

}  // namespace VN
