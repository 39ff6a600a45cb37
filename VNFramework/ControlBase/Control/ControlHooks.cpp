// The base control's hooks.

#include "ControlBase/Control/Control.h"

namespace VN {

HRESULT LControl::OnValueChanged() { return S_OK; }
bool LControl::IsEditTarget() { return false; }
// Walks up the parent chain and returns the first control whose IsEditTarget is true, or an empty
// pointer when no ancestor claims it; the base IsEditTarget is false, so only an override stops
// the walk.
RCPtr<LControl> LControl::GetEditTarget() {
  if (IsEditTarget()) return RCPtr<LControl>(this);
  return m_parent ? m_parent->GetEditTarget() : RCPtr<LControl>();
}
bool LControl::CanPerformEdit(LONG) { return false; }
// Throws std::logic_error through ThrowException instead of returning a code; the base
// CanPerformEdit reports false for every edit.
HRESULT LControl::PerformEdit(LONG) {
  ThrowException<std::logic_error>("LControl::PerformEdit must be overridden", "VN::LControl::PerformEdit",
                                   "ControlBase\\Control", 577);
}
HRESULT LControl::OnDragged() { return S_OK; }
bool LControl::AcceptsDrop(const RCPtr<LControl> &) { return false; }
LONG LControl::GetDropScrollEdges(const RCPtr<LControl> &) { return 0; }
// The default scroll range starts at the origin and spans kPixelLimit on both axes.
RectT<double> LControl::GetScrollRange() { return RectT<double>(0, 0, kPixelLimit, kPixelLimit); }
// By default the content is exactly as large as the client area, placed at the origin, so there is
// nothing to scroll beyond it.
RectT<double> LControl::GetContentExtent() {
  const RectT<double> client = GetClientArea();
  return RectT<double>(0, 0, client.width, client.height);
}
HRESULT LControl::GetDragLimits(RectT<double> &) { return S_OK; }
HRESULT LControl::OnDragEnter(const RCPtr<LControl> &) { return S_OK; }
HRESULT LControl::OnDragOver(const RCPtr<LControl> &, const PointT<LONG> &) { return S_OK; }
HRESULT LControl::OnDragLeave(const RCPtr<LControl> &) { return S_OK; }
// Unlike the other drag hooks, the base drop fails, and AcceptsDrop is false as well.
HRESULT LControl::OnDrop(const RCPtr<LControl> &) { return E_FAIL; }
HRESULT LControl::OnConditionsChanged(const RCPtr<LConditionsParam> &) { return S_OK; }
HRESULT LControl::OnChildRemoved(const RCPtr<LControl> &, LONG) { return S_OK; }
// Returns 1, the S_FALSE value, rather than S_OK; the wheel and key hooks below do the same.
HRESULT LControl::QueryCommandState(const RCPtr<LMenuDescriptor> &, LONG, const StringW &, MenuItemInfo &) {
  return 1;
}
HRESULT LControl::AdjustRootBounds(RectT<LONG> &) { return S_OK; }
HRESULT LControl::OnFontChanged() { return S_OK; }
HRESULT LControl::OnLeftButtonDown(const RCPtr<LMouseButtonParam> &) { return S_OK; }
HRESULT LControl::OnLeftButtonUp(const RCPtr<LMouseButtonParam> &) { return S_OK; }
HRESULT LControl::OnMiddleButtonDown(const RCPtr<LMouseButtonParam> &) { return S_OK; }
HRESULT LControl::OnMiddleButtonUp(const RCPtr<LMouseButtonParam> &) { return S_OK; }
HRESULT LControl::OnRightButtonDown(const RCPtr<LMouseButtonParam> &) { return S_OK; }
HRESULT LControl::OnRightButtonUp(const RCPtr<LMouseButtonParam> &) { return S_OK; }
HRESULT LControl::OnMouseMove(const RCPtr<LPointWithModifiersParam> &) { return S_OK; }
HRESULT LControl::OnMouseWheel(const RCPtr<LMouseWheelParam> &) { return 1; }
HRESULT LControl::OnMouseHWheel(const RCPtr<LMouseWheelParam> &) { return 1; }
HRESULT LControl::LeftClicked() { return S_OK; }
HRESULT LControl::MiddleClicked() { return S_OK; }
HRESULT LControl::RightClicked() { return S_OK; }
HRESULT LControl::OnKeyDown(const RCPtr<LKeyParam> &) { return 1; }
HRESULT LControl::OnIdle() { return S_OK; }
HRESULT LControl::DrawForeground(const RCPtr<LRenderer> &) { return S_OK; }
HRESULT LControl::DrawAfterChildren(const RCPtr<LRenderer> &) { return S_OK; }
HRESULT LControl::OnInitialized() { return S_OK; }
// Hands back the stored m_toolTipText as it is.
LControl::String LControl::GetToolTipText() { return m_toolTipText; }

}  // namespace VN
