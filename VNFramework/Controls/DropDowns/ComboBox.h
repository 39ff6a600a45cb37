// The combo box: the control's text (optionally an editable "textBox"
// part) and a "listBox" part that drops down with the items, placed above
// or below the control in the room the root window leaves. The items are
// the list box's records (counted tags whose ToString is the item text).
// Type names "Framework.ComboBox" and "Framework.ComboTextBox".
//
// Contracts:
// - The selected index, the shown text and the list's selection are kept in
//   step: selecting an item shows its text (in the text box too); setting a
//   text selects the item of that text (ignoring ASCII letter case) or
//   clears the selection and keeps the text.
// - "NID_SELECTION_CHANGE" (no parameter) only when an item becomes
//   selected that was not; clearing the selection and keeping an item
//   selected across inserts or a shrinking count send nothing.
// - "NID_DROPDOWN_OPENING" goes out before the list is measured: a listener
//   may refill the items. The text box's "NID_TEXTBOX_TEXT_CHANGE",
//   "NID_TEXTBOX_VALIDATING" and "NID_TEXTBOX_VALIDATED" are re-sent from
//   the combo box with their parameter.
// - The list opens below when its content fits there or there is at least
//   as much room below as above; a skin maximum height, when given, is the
//   room asked for instead of the content.
// - Without "listBox" (a part of another class counts as missing)
//   Initialize fails with E_FAIL; the item operations then fail too.
// - Keys: Down or Return opens the closed list, Escape closes the open
//   one; no key is routed past the combo box.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/DropDowns/DropDownControl.h"
#include "Controls/Lists/ListBox.h"
#include "Controls/Text/TextBox.h"

namespace VN {

class LComboBox : public LControlWithHandler<LComboBox, LDropDownControl> {
 public:
  LComboBox(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  // 0 when the text changed, 1 when it was already that text.
  HRESULT SetText(const String &text) override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT RouteKey(const RCPtr<LKeyParam> &param) override;
  HRESULT Initialize() override;
  HRESULT ApplyCreateParam() override;
  HRESULT OnInitialized() override;
  String GetToolTipText() override;
  bool IsDropDownVisible() override;
  HRESULT ShowDropDown(bool show) override;

  // --- Added after the drop-down operations, in slot order. ---
  virtual HRESULT SetItemCount(LONG count);
  // The selected index, -1 when none (also for an index out of range).
  virtual LONG SetSelectedIndex(LONG index);
  virtual HRESULT UpdateLook();

  RCPtr<LListBox> GetListBox() const;
  RCPtr<LTextBox> GetTextBox() const;
  // An empty item without a list box or past the end.
  RCPtr<LTaggableObject> GetItem(LONG index);
  // The new item's index or an error.
  HRESULT AddItem(const String &text);
  HRESULT InsertItem(LONG index, const RCPtr<LTaggableObject> &item);
  // E_INVALIDARG without a list box, for an index not below the count or a
  // null item; on the selected index the shown text follows.
  HRESULT SetItem(LONG index, const RCPtr<LTaggableObject> &item);
  HRESULT SetItem(LONG index, const String &text);
  LONG GetSelectedIndex() const { return m_selectedIndex; }

 private:
  HRESULT OnListVisibility(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  HRESULT OnItemActivated(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  HRESULT ResendFromTextBox(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnTextValidated(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnTextBoxFocus(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  // Sizes and places the list against the control in the root window.
  void PlaceList(LListBox &list);
  // Selects the lowest item showing the control's text, else item 0.
  void MarkCurrentItem(LListBox &list);

  RCPtr<LListBox> m_listBox;
  LONG m_selectedIndex = -1;
  LONG m_initialIndex = 0;
  PointT<double> m_pressPoint;
};

}  // namespace VN
