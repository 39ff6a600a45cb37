/*
 * Extends the list box so each record also carries a checked byte and an icon, and each row's
 * "checkBox" child mirrors them. The overridden record operations swap the base vector for the
 * checked records, so the base list's inserting, removing, sorting and binding all act on them.
 * Binding pushes state into the check boxes. User clicks come back through OnCheckBoxValue or
 * OnCheckBoxClick into ReportCheckBox, which stores the value, selects the row and notifies. After
 * the base has built its rows, Initialize reads the skin icons and rebinds the visible rows.
 */
#include "Controls/Lists/CheckedListBox.h"

#include <typeinfo>

#include <platform/RttiName.h>

#include "ControlBase/Skins/LookDescriptor.h"
#include "ControlBase/Skins/VisualPartDescriptor.h"

namespace VN {

namespace {

// Index of the look whose docked non-client parts supply the shared icons; a skin with three or
// fewer looks gives none.
constexpr LONG kIconLook = 3;

// Check-box values of 0.5 and above count as checked, so 0.5 checks and 0.49 does not.
bool IsCheckedValue(double value) { return value >= 0.5; }

}  // namespace

// --- The row. ---

RCPtr<LControl> LCheckedListBoxItem::GetCheckBox() const { return FindChildControl(String(u"checkBox")); }

HRESULT LCheckedListBoxItem::ShowItemLook(LONG look, bool exclusive) {
  HRESULT result = SetLookOpacity(look, 1.0f, exclusive);
  // The check box is touched only after creation and when following was turned on; its result then
  // replaces the row's.
  if (IsCreated() && m_checkBoxFollowsLook)
    if (const RCPtr<LControl> checkBox = GetCheckBox()) result = checkBox->SetLookOpacity(look, 1.0f, exclusive);
  // Any success becomes 1 and any failure 0.
  return SUCCEEDED(result) ? 1 : 0;
}

HRESULT LCheckedListBoxItem::ShowCheckBoxLook(LONG look, bool exclusive) {
  if (!IsCreated()) return 1;
  const RCPtr<LControl> checkBox = GetCheckBox();
  return checkBox ? checkBox->SetLookOpacity(look, 1.0f, exclusive) : 1;
}

HRESULT LCheckedListBoxItem::Initialize() {
  const HRESULT result = LListBoxItem::Initialize();
  OwnHandler &handler = CreateOwnHandler();
  if (const RCPtr<LControl> checkBox = GetCheckBox()) {
    handler.Register(&LCheckedListBoxItem::OnCheckBoxHover, RCPtr<LNotificationDistributor>(checkBox),
                     u"NID_HOVER_CONDITION_CHANGE");
    checkBox->SetFocusable(true);
    checkBox->SetUseParentToolTip(true);
  }
  return result;
}

HRESULT LCheckedListBoxItem::OnCheckBoxHover(const RCPtr<LNotificationDistributor> &,
                                             const RCPtr<LNotification> &notification) {
  auto *param = dynamic_cast<const LConditionsParam *>(notification->GetParameter().Get());
  if (!param) return 1;
  // True only in the notification where MouseOver turns on; any other conditions change on the
  // box, including leaving it, clears the row's selected state.
  SetSelected((param->newConditions & ControlCondition::MouseOver) &&
              !(param->previousConditions & ControlCondition::MouseOver));
  return 1;
}

// --- Records. ---

LCheckedListBox::CheckedItemRecord &LCheckedListBox::GetCheckedItemRecord(LONG i) {
  // Unchecked index: callers test 0 <= i < GetItemCount() first.
  return m_checkedRecords[static_cast<size_t>(i)];
}

// Handing back the derived record lets the base list read and write data, selected, marked and
// blank in the same vector that holds the checked bytes.
LListBox::ItemRecord &LCheckedListBox::GetItemRecord(LONG i) { return GetCheckedItemRecord(i); }

LONG LCheckedListBox::GetItemCount() { return static_cast<LONG>(m_checkedRecords.size()); }

HRESULT LCheckedListBox::InsertItemRecord(LONG i) {
  m_checkedRecords.insert(m_checkedRecords.begin() + i, CheckedItemRecord());
  return S_OK;
}

HRESULT LCheckedListBox::EraseItemRecord(LONG i) {
  // Lowered before the erase, while the record's byte can still be read.
  if (GetCheckedItemRecord(i).checked) --m_checkedCount;
  m_checkedRecords.erase(m_checkedRecords.begin() + i);
  return S_OK;
}

HRESULT LCheckedListBox::SwapItemRecords(LONG i, LONG j) {
  // Whole records swap, so SortItems keeps each check and icon with its text and checkedCount
  // stays.
  std::swap(m_checkedRecords[static_cast<size_t>(i)], m_checkedRecords[static_cast<size_t>(j)]);
  return S_OK;
}

LONG LCheckedListBox::SetItemCount(LONG n) {
  const LONG result = LListBox::SetItemCount(n);
  // Recounts from scratch after the base has inserted and erased records through the overrides.
  CountCheckedItems();
  return result;
}

void LCheckedListBox::CountCheckedItems() {
  m_checkedCount = 0;
  for (const CheckedItemRecord &record : m_checkedRecords) m_checkedCount += record.checked ? 1 : 0;
}

void LCheckedListBox::StoreChecked(LONG i, bool checked) {
  CheckedItemRecord &record = GetCheckedItemRecord(i);
  // Storing an unchanged state is a no-op, so checking twice adds 1 once.
  if ((record.checked != 0) == checked) return;
  record.checked = checked ? 1 : 0;
  m_checkedCount += checked ? 1 : -1;
}

void LCheckedListBox::SetItemChecked(LONG i, bool checked) {
  if (i < 0 || i >= GetItemCount() || (GetCheckedItemRecord(i).checked != 0) == checked) return;
  StoreChecked(i, checked);
  UpdateItemControl(i);
}

bool LCheckedListBox::IsItemChecked(LONG i) { return i >= 0 && i < GetItemCount() && GetCheckedItemRecord(i).checked; }

RCPtr<LBitmap> LCheckedListBox::GetItemIcon(LONG i) {
  if (i < 0 || i >= GetItemCount()) return RCPtr<LBitmap>();
  // Shared icons cycle over the records: with three icons, record 4 gets icons[1] and its own icon
  // is ignored.
  if (!m_icons.empty()) return m_icons[static_cast<size_t>(i) % m_icons.size()];
  return GetCheckedItemRecord(i).icon;
}

// --- Rows and check boxes. ---

void LCheckedListBox::SetCheckBoxClickThrough(bool clickThrough) {
  m_checkBoxClickThrough = clickThrough ? 1 : 0;
  for (LONG k = 0; k < GetItemControlCount(); ++k)
    if (const RCPtr<LListBoxItem> item = GetItemControl(k))
      if (auto *button = dynamic_cast<LButton *>(item->FindChildControl(String(u"checkBox")).Get()))
        button->SetClickThrough(clickThrough);
}

HRESULT LCheckedListBox::AddItemControl() {
  // The base call already binds the new row through the overridden UpdateItemControl, before the
  // settings below are copied to it.
  const HRESULT result = LListBox::AddItemControl();
  if (FAILED(result)) return result;
  auto *item = dynamic_cast<LCheckedListBoxItem *>(GetItemControl(GetItemControlCount() - 1).Get());
  if (!item) return result;
  item->SetCheckBoxFollowsLook(m_checkBoxFollowsLook != 0);
  const RCPtr<LControl> checkBox = item->GetCheckBox();
  if (!checkBox) return result;
  if (auto *button = dynamic_cast<LButton *>(checkBox.Get())) {
    button->SetClickThrough(m_checkBoxClickThrough != 0);
    button->SetAutoValueSet(m_checkBoxAutoToggle != 0);
  }
  // The handler is picked from auto toggle at the time the row is made, so changed settings reach
  // only rows made afterwards.
  GetOwnHandler()->Register(
      m_checkBoxAutoToggle ? &LCheckedListBox::OnCheckBoxValue : &LCheckedListBox::OnCheckBoxClick,
      RCPtr<LNotificationDistributor>(checkBox), CheckBoxEvent());
  return result;
}

void LCheckedListBox::SetCheckBoxValue(LControl &checkBox, double value) {
  const RCPtr<LNotificationDistributor> distributor(&checkBox);
  OwnHandler::Callback bound = nullptr;
  UINT mask = 0;
  // Without auto toggle the list listens for clicks, not values, so there is nothing to suspend.
  if (!m_checkBoxAutoToggle ||
      FAILED(GetOwnHandler()->GetRegistration(distributor, u"NID_VALUE_CHANGE", bound, mask))) {
    checkBox.SetValue(value);
    return;
  }
  // The list's value registration for this box stays suspended until `suspended` leaves scope, so
  // binding is never reported as a user check.
  CAutoNotificationDisabler<LCheckedListBox> suspended(GetOwnHandler(), distributor, u"NID_VALUE_CHANGE");
  checkBox.SetValue(value);
}

HRESULT LCheckedListBox::UpdateItemControl(LONG i) {
  const LONG k = GetItemControlPosition(i);
  if (k < 0) return 1;
  const HRESULT result = LListBox::UpdateItemControl(i);
  const RCPtr<LListBoxItem> item = GetItemControl(k);
  const RCPtr<LControl> checkBox = item ? item->FindChildControl(String(u"checkBox")) : RCPtr<LControl>();
  if (!checkBox) return result;
  // Rows past the last record show an unchecked box with no icon, then hide it.
  const bool shown = i < GetItemCount();
  SetCheckBoxValue(*checkBox, shown && GetCheckedItemRecord(i).checked ? 1.0 : 0.0);
  const RCPtr<LBitmap> icon = shown ? GetItemIcon(i) : RCPtr<LBitmap>();
  // Walks the looks from last to first and sets the icon as the centre image on each look whose
  // image differs; this `shown` is the look's image part, not the row's visibility.
  for (LONG index = checkBox->GetLookCount() - 1; index >= 0; --index) {
    // A look already showing the icon keeps its image part.
    const RCPtr<LLook> look = checkBox->GetLook(index);
    const RCPtr<LVisualPart> shown = look ? look->GetImagePart() : RCPtr<LVisualPart>();
    if (look && (shown ? shown->GetBitmap().Get() : nullptr) == icon.Get()) continue;
    checkBox->SetLookImage(icon, LVisualPartDescriptor::kCenter, false, index);
  }
  checkBox->SetVisible(shown);
  return result;
}

void LCheckedListBox::ReportCheckBox(const RCPtr<LNotificationDistributor> &sender, const WCHAR *id) {
  auto *checkBox = dynamic_cast<LControl *>(sender.Get());
  if (!checkBox) return;
  // The box's parent is the row, whose pool slot plus the top index gives the record; boxes on
  // rows past the end stop here.
  const LONG i = IndexOfItemControl(checkBox->GetParent().Get());
  if (i < 0 || i >= GetItemCount()) return;
  // Notification handlers may release the list, so a reference is held.
  RCPtr<LControl> keepAlive(this);
  const double value = checkBox->GetValue();
  RCPtr<LIndexedDataWithValueParam> param = LIndexedDataWithValueParam::Create(RCPtr<LRefCountedObject>(), i, value);
  StoreChecked(i, IsCheckedValue(value));
  SelectRange(i, i, !IsMultipleSelection());
  SendNotification(LNotification::Create(id, param));
}

HRESULT LCheckedListBox::OnCheckBoxValue(const RCPtr<LNotificationDistributor> &sender,
                                         const RCPtr<LNotification> &) {
  ReportCheckBox(sender, u"NID_ITEM_CHECK_CHANGE");
  return 1;
}

HRESULT LCheckedListBox::OnCheckBoxClick(const RCPtr<LNotificationDistributor> &sender,
                                         const RCPtr<LNotification> &) {
  ReportCheckBox(sender, u"NID_ITEM_CHECKBOX_CLICKED");
  return 1;
}

// --- Life cycle. ---

void LCheckedListBox::ReadIcons() {
  // Derived lists (the popup menu) have icons of their own.
  if (RttiTypeName(typeid(*this)).find("LCheckedListBox") == std::string::npos) return;
  // Needs at least kIconLook + 1 looks.
  if (GetLookCount() <= kIconLook) return;
  const RCPtr<LLook> look = GetLook(kIconLook);
  if (!look || !look->GetDescriptor()) return;
  const auto &parts = look->GetDescriptor()->nonClientParts;
  for (LONG k = 0; k < parts.GetCount(); ++k) {
    const RCPtr<LDockedPart> &docked = *parts.GetAt(k);
    const RCPtr<LVisualPart> part = docked ? docked->GetVisualPart() : RCPtr<LVisualPart>();
    // Parts without a bitmap add nothing, so there can be fewer icons than parts.
    if (part && part->GetBitmap()) m_icons.push_back(part->GetBitmap());
  }
  // Reached even when no bitmap was found.
  SetCheckBoxClickThrough(true);
}

HRESULT LCheckedListBox::Initialize() {
  // The rows made while the list box initialises register here already.
  CreateOwnHandler();
  const HRESULT result = LListBox::Initialize();
  ReadIcons();
  // Rebinds the rows already made during base initialisation so that they show the shared icons.
  if (!m_icons.empty()) RefreshItemControlsFrom(GetTopIndex());
  return result;
}

}  // namespace VN
