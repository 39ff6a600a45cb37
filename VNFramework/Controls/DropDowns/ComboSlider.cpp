/*
 * Drives a drop-down whose "dropDownPanel" child holds a "slider". Values flow both ways. SetValue
 * pushes the value into the slider before the control itself. A slider change comes back through
 * OnSliderValue into the base SetValue, and OnValueChanged mirrors the value into the slider and
 * shows it as a whole number. Without the panel, Initialize still succeeds, but ShowDropDown fails
 * with E_FAIL. Before showing, the panel is shifted left if it would run past the top-level
 * control's right edge.
 */
#include "Controls/DropDowns/ComboSlider.h"

#include <algorithm>

namespace VN {

RCPtr<LSlider> LComboSlider::GetSlider() const {
  if (!m_dropDownPanel) return RCPtr<LSlider>();
  return RCPtr<LSlider>(dynamic_cast<LSlider *>(m_dropDownPanel->FindChildControl(String(u"slider")).Get()));
}

HRESULT LComboSlider::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  m_dropDownPanel = RCPtr<LPanel>(dynamic_cast<LPanel *>(FindChildControl(String(u"dropDownPanel")).Get()));
  if (!m_dropDownPanel) return S_OK;
  m_dropDownPanel->SetVisible(false);
  OwnHandler &handler = CreateOwnHandler();
  if (const RCPtr<LSlider> slider = GetSlider())
    handler.Register(&LComboSlider::OnSliderValue, RCPtr<LNotificationDistributor>(slider), u"NID_VALUE_CHANGE");
  return S_OK;
}

double LComboSlider::SetValue(double value) {
  if (const RCPtr<LSlider> slider = GetSlider()) slider->SetValue(value);
  return LDropDownControl::SetValue(value);
}

HRESULT LComboSlider::OnValueChanged() {
  RCPtr<LControl> keepAlive(this);
  if (const RCPtr<LSlider> slider = GetSlider()) slider->SetValue(GetValue());
  StringW text;
  // The normalized value is mapped back to the bar's value and printed with no decimals, so 42.6
  // is shown as "43".
  text.Format(u"%0.0f", ValueFromNormalized(GetValue()));
  LDropDownControl::SetText(String(text));
  return S_OK;
}

HRESULT LComboSlider::OnSliderValue(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  // The base SetValue is called rather than this class's override, so the value is not pushed back
  // into the slider from here.
  if (const RCPtr<LSlider> slider = GetSlider()) LDropDownControl::SetValue(slider->GetValue());
  return 1;
}

bool LComboSlider::IsDropDownVisible() { return IsPartDroppedDown(m_dropDownPanel.Get()); }

HRESULT LComboSlider::ShowDropDown(bool show) {
  if (!m_dropDownPanel) return E_FAIL;
  RCPtr<LControl> keepAlive(this);
  if (show) PlacePanel(*m_dropDownPanel);
  m_dropDownPanel->SetVisible(show);
  return S_OK;
}

void LComboSlider::PlacePanel(LPanel &panel) {
  LControl *top = GetTopLevelControl();
  const RCPtr<LLayoutDescriptor> &skin = panel.GetDescriptor()->layoutDescriptor;
  const RCPtr<LLayoutDescriptor> &current = panel.GetPlacementRecord();
  if (!top || !skin || !current) return;
  const double skinX = skin->xPositionAbs;
  // From the combo slider's coordinates into the top-level control's.
  const double shift = GetOriginInRoot().x - top->GetOriginInRoot().x;
  const double topWidth = top->GetRect().width, panelWidth = panel.GetRect().width;
  double x = skinX;
  // The panel is shifted only when it would overflow. For example, with a top width of 300, a
  // panel width of 100, a skin x of 10 and a shift of 250, 300 is less than 360. The new x is
  // max(0, 200) - 250 = -50, which puts the panel at 200 to 300 in top coordinates.
  if (topWidth < panelWidth + skinX + shift) x = std::max(0.0, topWidth - panelWidth) - shift;
  AxisPosition position;
  AxisSize size;
  current->GetPlacement(0, position, size);
  // An unchanged position skips the new placement and the layout it would cause.
  if (position.abs == x) return;
  position.abs = x;
  panel.SetAxisPlacement(0, position, size);
}

HRESULT LComboSlider::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  RCPtr<LControl> keepAlive(this);
  const HRESULT result = LDropDownControl::OnConditionsChanged(param);
  ShowLook(DropDownLook());
  return result;
}

}  // namespace VN
