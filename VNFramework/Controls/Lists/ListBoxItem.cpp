/*
 * Works out which of a list box row's looks to show from its selected value, enabled state, mouse
 * conditions, capture, and marked and blank flags. It shows that look again whenever the value,
 * the conditions or one of those flags changes. In menu mode it passes the start of a mouse
 * capture to the parent list, with the point translated into the list's coordinates.
 */
#include "Controls/Lists/ListBoxItem.h"

namespace VN {

RCPtr<LItemConditionsParam> LItemConditionsParam::Create(const LConditionsParam &conditions, LONG item, LONG look,
                                                         bool over) {
  return RCPtr<LItemConditionsParam>(new LItemConditionsParam(conditions, item, look, over));
}

LONG LListBoxItem::GetStateLookIndex() {
  const bool selected = GetValue() >= 0.5;
  // Blank is checked first and disabled second, so a blank row shows look 13 even when disabled or
  // hot. For example, a selected, marked row that is captured with left drag and hot gives 7 + 3 +
  // 2 = 12, and gives 11 once the pointer leaves it.
  if (m_blank) return 13;
  if (!IsEnabled(true)) return selected ? 13 : 6;
  const DWORD conditions = GetConditions();
  const bool hot = (conditions & (ControlCondition::MouseOver | ControlCondition::Hover)) != 0;
  // 0 normal, 1 hot, 2 pressed.
  LONG state = hot ? 1 : 0;
  if (IsCaptured()) state = (conditions & ControlCondition::LeftDrag) ? (hot ? 2 : 1) : 0;
  return (selected ? 7 : 0) + (m_marked ? 3 : 0) + state;
}

void LListBoxItem::UpdateLook() {
  ShowLook(GetStateLookIndex());
  // The rectangle is in the item's own coordinates with its origin at zero, so the whole item is
  // repainted with the new look.
  InvalidateRect(RectT<double>(0, 0, GetRect().width, GetRect().height), true);
}

HRESULT LListBoxItem::OnValueChanged() {
  UpdateLook();
  return LControl::OnValueChanged();
}

HRESULT LListBoxItem::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const HRESULT result = LControl::OnConditionsChanged(param);
  UpdateLook();
  return result;
}

HRESULT LListBoxItem::Initialize() {
  const HRESULT result = LControl::Initialize();
  SetFocusable(true);
  return result;
}

LControl::String LListBoxItem::GetToolTipText() {
  if (!GetText().IsEmpty() && IsTextClipped()) return GetText();
  return LControl::GetToolTipText();
}

HRESULT LListBoxItem::BeginMouseCapture(LONG button, LONG x, LONG y) {
  const RCPtr<LControl> &list = GetParent();
  if (!m_menuMode || !list) return LControl::BeginMouseCapture(button, x, y);
  const RectT<double> client = list->GetClientArea();
  const PointT<double> &scroll = list->GetScrollOffset();
  // Adds the item's place in the list and the list's client origin, then subtracts the list's
  // scroll offset. For example, y = 4 in an item at y 40, in a list whose client area starts at 2
  // and is scrolled by 30, gives 4 + 40 + 2 - 30 = 16.
  const LONG listX = RoundToPixel(x + GetRect().x + client.x - scroll.x);
  const LONG listY = RoundToPixel(y + GetRect().y + client.y - scroll.y);
  return static_cast<UITarget &>(*list).BeginMouseCapture(button, listX, listY);
}

void LListBoxItem::SetMarked(bool marked) {
  // Setting the flag to its current value returns early, so nothing is repainted.
  if ((m_marked != 0) == marked) return;
  m_marked = marked ? 1 : 0;
  UpdateLook();
}

void LListBoxItem::SetBlank(bool blank) {
  // A blank row loses every text it is given, also when it stays blank.
  if (!blank && !m_blank) return;
  m_blank = blank ? 1 : 0;
  if (blank) SetText(String());
  UpdateLook();
}

}  // namespace VN
