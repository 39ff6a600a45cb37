/*
 * Drives a combo box through its child "listBox" and optional "textBox". ApplyCreateParam reads
 * the initial index, and Initialize then finds the parts, subscribes to them, hides the list and
 * applies that index. OnInitialized fills in size limits that the skin left at zero, and it needs
 * the list found by Initialize. The selected index, the shown text and the list selection are kept
 * in step: SetSelectedIndex copies an item's text to the control, while SetText looks up the item
 * for a text and selects it. ShowDropDown places the list above or below, selects the current item
 * and gives the list focus. It also starts a mouse capture using the press point stored by
 * OnConditionsChanged.
 */
#include "Controls/DropDowns/ComboBox.h"

#include <cmath>

#include "Application/RootWindow.h"
#include "ControlBase/Input/InputParams.h"
#include "Controls/ConditionChange.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN {

namespace {

constexpr DWORD kComboKeyDown = 0x20280000;
constexpr DWORD kComboKeyReturn = 0x200D0000;
constexpr DWORD kComboKeyEscape = 0x201B0000;

// Free room kept between the list and the root window's edges.
constexpr double kComboScreenMargin = 5.0;

}  // namespace

// The dynamic_cast makes a part of another class come back empty, the same as a missing part.
RCPtr<LListBox> LComboBox::GetListBox() const {
  return RCPtr<LListBox>(dynamic_cast<LListBox *>(FindChildControl(String(u"listBox")).Get()));
}

RCPtr<LTextBox> LComboBox::GetTextBox() const {
  return RCPtr<LTextBox>(dynamic_cast<LTextBox *>(FindChildControl(String(u"textBox")).Get()));
}

// --- Life cycle. ---

HRESULT LComboBox::ApplyCreateParam() {
  const HRESULT result = LDropDownControl::ApplyCreateParam();
  // Without a descriptor or an "INITIAL_SELECTED_INDEX" entry, the initial index stays 0, so the
  // first item is picked if there is one.
  m_initialIndex = 0;
  const RCPtr<LStringTable> &params = GetDescriptor() ? GetDescriptor()->createParams : RCPtr<LStringTable>();
  String text;
  if (params && params->Lookup(u"INITIAL_SELECTED_INDEX", text)) m_initialIndex = text.ToInt();
  return result;
}

HRESULT LComboBox::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  m_listBox = GetListBox();
  if (!m_listBox) return E_FAIL;
  OwnHandler &handler = CreateOwnHandler();
  const RCPtr<LNotificationDistributor> list(m_listBox);
  handler.Register(&LComboBox::OnListVisibility, list, u"NID_VISIBLITY_CONDITION_CHANGE");
  handler.Register(&LComboBox::OnItemActivated, list, u"NID_ITEM_ACTIVATED");
  if (const RCPtr<LTextBox> textBox = GetTextBox()) {
    const RCPtr<LNotificationDistributor> box(textBox);
    handler.Register(&LComboBox::ResendFromTextBox, box, u"NID_TEXTBOX_VALIDATING");
    handler.Register(&LComboBox::ResendFromTextBox, box, u"NID_TEXTBOX_TEXT_CHANGE");
    handler.Register(&LComboBox::OnTextValidated, box, u"NID_TEXTBOX_VALIDATED");
    handler.Register(&LComboBox::OnTextBoxFocus, box, u"NID_HAS_FOCUS_CONDITION_CHANGE");
  }
  m_listBox->SetMenuMode(true);
  m_listBox->SetVisible(false);
  if (const RCPtr<LStringTable> &table = GetStringTable()) m_listBox->LoadItemsFromStringTable(table);
  // The qualified LControl::SetText call skips this class's SetText override. The initial text is
  // therefore shown without a lookup by text and without "NID_SELECTION_CHANGE", and
  // m_selectedIndex is set directly.
  if (m_initialIndex >= 0 && m_initialIndex < m_listBox->GetItemCount() &&
      m_listBox->SelectRange(m_initialIndex, -1, true) >= 0) {
    LControl::SetText(m_listBox->GetItemText(m_initialIndex));
    m_selectedIndex = m_initialIndex;
  }
  return S_OK;
}

HRESULT LComboBox::OnInitialized() {
  LDropDownControl::OnInitialized();
  if (!m_listBox) return E_FAIL;
  // The list is hidden again here because it is only shown through ShowDropDown.
  m_listBox->SetVisible(false);
  const RCPtr<LLayoutDescriptor> &skin = m_listBox->GetDescriptor()->layoutDescriptor;
  const RCPtr<LLayoutDescriptor> &current = m_listBox->GetPlacementRecord();
  if (!skin || !current) return S_OK;
  AxisLimit minimum, maximum;
  // Only a skin minimum or maximum of 0 triggers a rewrite. The current maximum is written back
  // unchanged. A zero minimum width becomes the combo's width with the fraction dropped, so 120.7
  // becomes 120.
  if (skin->xMinSizeAbs == 0 || skin->xMaxSizeAbs == 0) {
    current->GetSizeLimits(0, minimum, maximum);
    if (skin->xMinSizeAbs == 0) minimum.abs = std::trunc(GetRect().width);
    m_listBox->SetAxisSizeLimits(0, minimum, maximum);
  }
  if (skin->yMinSizeAbs == 0 || skin->yMaxSizeAbs == 0) {
    current->GetSizeLimits(1, minimum, maximum);
    // A zero minimum height becomes one item's height with no relative part, so an open list
    // always has room for at least one row.
    if (skin->yMinSizeAbs == 0) {
      minimum.rel = 0;
      minimum.abs = m_listBox->GetItemHeight();
    }
    m_listBox->SetAxisSizeLimits(1, minimum, maximum);
  }
  current->GetSizeLimits(1, minimum, maximum);
  // Height limits are snapped to whole items only when a positive maximum height is in force.
  if (maximum.abs > 0) m_listBox->SnapHeightLimitsToItems();
  return S_OK;
}

// --- Items and selection. ---

RCPtr<LTaggableObject> LComboBox::GetItem(LONG index) {
  if (!m_listBox) return RCPtr<LTaggableObject>();
  return m_listBox->GetItemRecordOrEmpty(index).data;
}

HRESULT LComboBox::AddItem(const String &text) {
  if (!m_listBox) return E_FAIL;
  // Appending goes through InsertItem at the current count, so a new item whose text matches the
  // shown text also becomes selected.
  return InsertItem(m_listBox->GetItemCount(), RCPtr<LTaggableObject>(LWrappedString::CreateTag(text)));
}

HRESULT LComboBox::InsertItem(LONG index, const RCPtr<LTaggableObject> &item) {
  if (!item) return E_INVALIDARG;
  if (!m_listBox) return E_FAIL;
  const HRESULT inserted = m_listBox->InsertItem(index, item);
  if (inserted < 0) return inserted;
  // Selection follows its item. For example, with item 3 selected, inserting at index 2 moves the
  // selection to 4 without a notification. With nothing selected, an item whose text matches the
  // shown text gets selected, which sends "NID_SELECTION_CHANGE".
  if (m_selectedIndex >= 0 && inserted <= m_selectedIndex)
    ++m_selectedIndex;
  else if (m_selectedIndex < 0 && item->ToString().EqualsChars(GetText().GetChars()))
    SetSelectedIndex(inserted);
  return inserted;
}

HRESULT LComboBox::SetItem(LONG index, const RCPtr<LTaggableObject> &item) {
  if (!m_listBox || !item || index < 0 || index >= m_listBox->GetItemCount()) return E_INVALIDARG;
  const HRESULT result = m_listBox->SetItemData(index, item);
  // This goes through the SetText override. If the text really changes, the override looks it up
  // and selects whatever item it finds, possibly a different one.
  if (index == m_selectedIndex) SetText(item->ToString());
  return result;
}

HRESULT LComboBox::SetItem(LONG index, const String &text) {
  return SetItem(index, RCPtr<LTaggableObject>(LWrappedString::CreateTag(text)));
}

HRESULT LComboBox::SetItemCount(LONG count) {
  if (!m_listBox) return E_FAIL;
  // SetSelectedIndex and ShowDropDown below can send notifications, so a reference keeps the combo
  // box alive until the end.
  RCPtr<LControl> keepAlive(this);
  const HRESULT result = m_listBox->SetItemCount(count);
  // A selection beyond the new count is cleared. For example, with item 5 selected and a new count
  // of 3, the selection becomes -1, without a notification.
  if (m_selectedIndex >= count) SetSelectedIndex(-1);
  // An open list is placed and sized again for the new number of items.
  if (IsDropDownVisible()) ShowDropDown(true);
  return result;
}

LONG LComboBox::SetSelectedIndex(LONG index) {
  if (!m_listBox) return m_selectedIndex = -1;
  // Clearing keeps the shown text and sends nothing.
  if (index < 0) {
    m_selectedIndex = -1;
    m_listBox->DeselectAll();
    return -1;
  }
  RCPtr<LControl> keepAlive(this);
  // The list's answer is the index actually selected, or a negative value. "changed" compares it
  // with the old selection, so selecting the item that is already selected updates the text again
  // but sends no notification.
  const HRESULT selected = m_listBox->SelectRange(index, index, true);
  const bool changed = selected != m_selectedIndex;
  m_selectedIndex = selected < 0 ? -1 : selected;
  if (selected < 0) return -1;
  const String text = m_listBox->GetItemText(m_selectedIndex);
  SetTextAndLayout(text, true);
  if (const RCPtr<LTextBox> textBox = GetTextBox()) textBox->SetText(text);
  if (changed) SendNotification(LNotification::Create(u"NID_SELECTION_CHANGE", RCPtr<LRefCountedObject>()));
  return m_selectedIndex;
}

HRESULT LComboBox::SetText(const String &text) {
  // SetTextAndLayout reports false for an unchanged text, so nothing is looked up. For a changed
  // text with no matching item, the index is -1: the selection is cleared and the new text stays.
  if (!SetTextAndLayout(text, true)) return 1;
  SetSelectedIndex(m_listBox ? m_listBox->FindItemByText(text, false) : -1);
  return S_OK;
}

// --- The drop-down list. ---

bool LComboBox::IsDropDownVisible() { return IsPartDroppedDown(m_listBox.Get()); }

HRESULT LComboBox::ShowDropDown(bool show) {
  if (!m_listBox) return E_FAIL;
  RCPtr<LControl> keepAlive(this);
  // A local reference keeps the list alive while "NID_DROPDOWN_OPENING" listeners run, and they
  // may refill the items.
  const RCPtr<LListBox> list = m_listBox;
  if (show && GetParent()) {
    SendNotification(LNotification::Create(u"NID_DROPDOWN_OPENING", RCPtr<LRefCountedObject>()));
    PlaceList(*list);
    list->SnapHeightLimitsToItems();
    MarkCurrentItem(*list);
  }
  list->SetVisible(show);
  if (show) {
    // A left press that opened the list continues as a capture on the list. The capture starts at
    // the press point that OnConditionsChanged stored relative to the list's rect.
    if (list->IsMenuMode() && (GetConditions() & ControlCondition::LeftPressed))
      static_cast<UITarget &>(*list).BeginMouseCapture(1, RoundToPixel(m_pressPoint.x), RoundToPixel(m_pressPoint.y));
    list->SetFocus(true);
  }
  return S_OK;
}

// Example without a skin maximum: with a root height of 600 and a combo at y 400 that is 20 high,
// there are 175 pixels below and 395 above. Ten 20-pixel items need 200, which fits neither below
// nor within the room below, so the list opens above. Because 200 is at most 395, the maximum is 0
// and the list is 200 high.
void LComboBox::PlaceList(LListBox &list) {
  const RectT<double> combo = GetRootWindowRect();
  const RCPtr<LRootWindow> root = FindRootWindow();
  const double rootHeight = root ? root->GetScreenRect().height : 0;
  const double spaceBelow = rootHeight - (combo.y + combo.height) - kComboScreenMargin;
  const double spaceAbove = combo.y - kComboScreenMargin;
  // The content height is the product of the item height and the item count, multiplied as ULONG
  // values.
  const double contentHeight = static_cast<double>(static_cast<ULONG>(list.GetItemHeight()) *
                                                   static_cast<ULONG>(list.GetItemCount()));
  AxisLimit minimum, maximum;
  list.GetPlacementRecord()->GetSizeLimits(1, minimum, maximum);
  const RCPtr<LLayoutDescriptor> &skin = list.GetDescriptor()->layoutDescriptor;
  const double skinMax = skin ? skin->yMaxSizeAbs : 0;

  bool below;
  // A skin maximum decides the side only when the current maximum is non-zero and one side has
  // room for it. Otherwise the content height, or the larger room, decides.
  if (maximum.abs != 0 && skinMax > 0 && (spaceBelow >= skinMax || spaceAbove >= skinMax))
    below = spaceBelow >= skinMax;
  else
    below = spaceBelow >= contentHeight || spaceBelow >= spaceAbove;
  const double available = below ? spaceBelow : spaceAbove;

  // With a skin maximum, the cap is that maximum or the available room, whichever is smaller.
  // Without one, the cap is the available room only when the content overflows it, and 0
  // otherwise.
  if (skinMax > 0)
    maximum.abs = std::min(available, skinMax);
  else
    maximum.abs = contentHeight > available ? available : 0;
  list.SetAxisSizeLimits(1, minimum, maximum);

  AxisPosition position;
  AxisSize size;
  list.GetPlacementRecord()->GetPlacement(1, position, size);
  // Below means anchor 0 at the parent's relative position 1, so the list's top meets the combo's
  // bottom. Above means anchor 1 at position 0, so the list's bottom meets the combo's top.
  position.anchor = below ? 0.0f : 1.0f;
  position.kind = LLayoutDescriptor::kToParent;
  position.control = String();
  position.rel = below ? 1.0f : 0.0f;
  position.abs = 0;
  position.docked = false;
  size.abs = contentHeight <= available ? contentHeight : available;
  list.SetAxisPlacement(1, position, size);
}

void LComboBox::MarkCurrentItem(LListBox &list) {
  bool matched = false;
  // The walk runs from the last item down to the first and selects each match in turn. The last
  // one selected is the lowest matching index.
  for (LONG i = list.GetItemCount() - 1; i >= 0; --i) {
    if (!list.GetItemText(i).EqualsChars(GetText().GetChars())) continue;
    list.SelectRange(i, -1, true);
    list.EnsureVisible(i);
    matched = true;
  }
  // With no match, item 0 is selected and scrolled into view, even when the list is empty.
  if (!matched) {
    list.SelectRange(0, -1, true);
    list.EnsureVisible(0);
  }
}

// --- Conditions, looks and keys. ---

HRESULT LComboBox::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  RCPtr<LControl> keepAlive(this);
  const HRESULT result = LDropDownControl::OnConditionsChanged(param);
  if (param && m_listBox &&
      ConditionChange{param->previousConditions, param->newConditions}.Became(ControlCondition::LeftPressed)) {
    const RectT<double> &list = m_listBox->GetRect();
    m_pressPoint = PointT<double>(param->point.x - list.x, param->point.y - list.y);
  }
  UpdateLook();
  return result;
}

HRESULT LComboBox::UpdateLook() { return ShowLook(DropDownLook()); }

HRESULT LComboBox::OnKeyDown(const RCPtr<LKeyParam> &param) {
  // 1 means the key was not handled here.
  if (!param) return 1;
  const DWORD code = param->keyCode.code;
  if (!IsDropDownVisible() && (code == kComboKeyDown || code == kComboKeyReturn)) {
    ShowDropDown(true);
    return S_OK;
  }
  if (IsDropDownVisible() && code == kComboKeyEscape) {
    m_listBox->SetVisible(false);
    return S_OK;
  }
  return 1;
}

HRESULT LComboBox::RouteKey(const RCPtr<LKeyParam> &param) {
  if (!param) return E_INVALIDARG;
  if (param->keyCode.code != kComboKeyEscape) return 1;
  if (m_listBox) m_listBox->SetVisible(false);
  return S_OK;
}

LControl::String LComboBox::GetToolTipText() {
  // A clipped text shows in full as the tooltip. Otherwise the drop-down control decides.
  if (IsTextClipped()) return GetText();
  return LDropDownControl::GetToolTipText();
}

// --- Notifications. ---

HRESULT LComboBox::OnListVisibility(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  UpdateLook();
  return 0;
}

HRESULT LComboBox::OnItemActivated(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  // The item under the list's caret becomes the selection, with its text and notification.
  // Returning 1 differs from the 0 that the other handlers here return.
  if (m_listBox) SetSelectedIndex(m_listBox->GetCaretIndex());
  return 1;
}

HRESULT LComboBox::ResendFromTextBox(const RCPtr<LNotificationDistributor> &,
                                     const RCPtr<LNotification> &notification) {
  SendNotification(LNotification::Create(notification->GetID(), notification->GetParameter()));
  return 0;
}

HRESULT LComboBox::OnTextValidated(const RCPtr<LNotificationDistributor> &sender,
                                   const RCPtr<LNotification> &notification) {
  RCPtr<LControl> keepAlive(this);
  // The validated text picks the next matching item. A negative result clears the selection and
  // keeps the text. The notification is re-sent afterwards in either case.
  if (auto *params = dynamic_cast<LTextValidationParams *>(notification->GetParameter().Get()); params && m_listBox)
    SetSelectedIndex(m_listBox->SelectNextByText(String(params->text), -1, false));
  return ResendFromTextBox(sender, notification);
}

HRESULT LComboBox::OnTextBoxFocus(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  ConditionChange change;
  // Focus moving into the text box closes the list.
  if (change.Read(notification) && change.Became(ControlCondition::HasFocus) && m_listBox)
    m_listBox->SetVisible(false);
  return 0;
}

}  // namespace VN
