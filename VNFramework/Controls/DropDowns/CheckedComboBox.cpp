/*
 * Extends the combo box for a list that is a checked list box. Initialize keeps that list,
 * subscribes to its check changes and, when the list has icons, makes the "checkBox" button
 * click-through. Each selection copies the chosen item's check state and icon onto that button.
 * The looks move to a second set while any item is checked. Check changes are re-sent from the
 * combo box with their ID and parameter.
 */
#include "Controls/DropDowns/CheckedComboBox.h"

namespace VN {

RCPtr<LButton> LCheckedComboBox::GetCheckBox() const {
  return RCPtr<LButton>(dynamic_cast<LButton *>(FindChildControl(String(u"checkBox")).Get()));
}

HRESULT LCheckedComboBox::Initialize() {
  // The list is cast and stored before the base Initialize runs, so a list of the wrong class
  // fails with E_FAIL before any base set-up happens.
  m_checkedList = RCPtr<LCheckedListBox>(dynamic_cast<LCheckedListBox *>(GetListBox().Get()));
  if (!m_checkedList) return E_FAIL;
  if (LComboBox::Initialize() < 0) return E_FAIL;
  if (const RCPtr<LButton> checkBox = GetCheckBox()) checkBox->SetUseParentToolTip(true);
  m_checkedList->SetMenuMode(true);
  if (!m_checkedList->GetIcons().empty()) SetCheckBoxClickThrough(true);
  OwnHandler &handler = CreateOwnHandler();
  handler.Register(&LCheckedComboBox::OnItemCheckChange, RCPtr<LNotificationDistributor>(m_checkedList),
                   u"NID_ITEM_CHECK_CHANGE");
  return S_OK;
}

// A button with no looks gets nothing. An empty image clears the centre image on every look.
void LCheckedComboBox::ShowCheckBoxImage(LButton &checkBox, const RCPtr<LBitmap> &image) {
  for (LONG look = checkBox.GetLookCount() - 1; look >= 0; --look)
    checkBox.SetLookImage(image, LVisualPartDescriptor::kCenter, false, look);
}

HRESULT LCheckedComboBox::OnInitialized() {
  if (const RCPtr<LButton> checkBox = GetCheckBox()) {
    const LONG selected = GetSelectedIndex();
    ShowCheckBoxImage(*checkBox,
                      m_checkedList && selected >= 0 ? m_checkedList->GetItemIcon(selected) : RCPtr<LBitmap>());
  }
  return LComboBox::OnInitialized();
}

void LCheckedComboBox::SetCheckBoxClickThrough(bool clickThrough) {
  m_checkBoxClickThrough = clickThrough;
  if (const RCPtr<LButton> checkBox = GetCheckBox()) checkBox->SetClickThrough(clickThrough);
}

// The button is updated before the base selection runs. An index out of range leaves the button's
// check value as it was and only clears its image.
LONG LCheckedComboBox::SetSelectedIndex(LONG index) {
  if (const RCPtr<LButton> checkBox = GetCheckBox()) {
    RCPtr<LBitmap> image;
    if (m_checkedList && index >= 0 && index < m_checkedList->GetItemCount()) {
      checkBox->SetValue(m_checkedList->IsItemChecked(index) ? 1.0 : 0.0);
      image = m_checkedList->GetItemIcon(index);
    }
    ShowCheckBoxImage(*checkBox, image);
  }
  return LComboBox::SetSelectedIndex(index);
}

HRESULT LCheckedComboBox::SetItemCount(LONG count) {
  const HRESULT result = LComboBox::SetItemCount(count);
  // A new count can remove checked items, so the look is worked out again whatever the base
  // returned.
  UpdateLook();
  return result;
}

HRESULT LCheckedComboBox::UpdateLook() {
  // While any item is checked, the look index moves up by 7 from the drop-down look.
  return ShowLook(DropDownLook() + (m_checkedList && m_checkedList->GetCheckedCount() > 0 ? 7 : 0));
}

HRESULT LCheckedComboBox::OnItemCheckChange(const RCPtr<LNotificationDistributor> &,
                                            const RCPtr<LNotification> &notification) {
  // Listeners of the re-sent notification may release the combo box, so a reference is held until
  // the handler returns.
  RCPtr<LControl> keepAlive(this);
  // The count here is taken after the change. Only a move between 0 and 1 checked items can flip
  // the look set; for example, going from 2 to 3 checked items keeps the second set.
  if (m_checkedList && m_checkedList->GetCheckedCount() <= 1) UpdateLook();
  SendNotification(LNotification::Create(notification->GetID(), notification->GetParameter()));
  return 1;
}

}  // namespace VN
