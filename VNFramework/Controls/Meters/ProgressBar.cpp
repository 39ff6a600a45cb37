/*
 * Maps the control's value onto its overlay and percentage label. Initialize looks up the named
 * parts once and resets the value to 0. Each later value change goes through OnValueChanged to
 * SetProgress, which resizes only the overlay's first axis and rewrites the label.
 */
#include "Controls/Meters/ProgressBar.h"

#include <cmath>

#include "Utilities/Storage/StringT.h"

namespace VN {

HRESULT LProgressBar::Initialize() {
  const HRESULT result = LControl::Initialize();
  m_activeOverlay = FindChildControl(String(u"activeOverlay"));
  // The dynamic_cast gives null when the part found is not a label, so that part then counts as
  // absent.
  m_timeRemainingLabel = RCPtr<LLabel>(dynamic_cast<LLabel *>(FindChildControl(String(u"timeRemainingLabel")).Get()));
  m_percentCompleteLabel =
      RCPtr<LLabel>(dynamic_cast<LLabel *>(FindChildControl(String(u"percentCompleteLabel")).Get()));
  if (m_timeRemainingLabel) m_timeRemainingLabel->SetVisible(false);
  // This already runs SetProgress(0) before OnInitialized, so a fresh bar shows a hidden overlay
  // and the label "0".
  SetValue(0.0);
  return result;
}

HRESULT LProgressBar::OnInitialized() {
  LControl::OnInitialized();
  SetFocusable(true);
  return OnValueChanged();
}

HRESULT LProgressBar::OnValueChanged() { return SetProgress(GetValue()); }

HRESULT LProgressBar::SetProgress(double fraction) {
  // Worked example: a 150-wide bar at 0.5 gives 75. A 200-wide bar at 0.0024 gives round(0.48) =
  // 0, so the overlay is hidden.
  const double width = std::round(GetRect().width * fraction);
  if (m_activeOverlay && m_activeOverlay->GetPlacementRecord()) {
    if (width > 0) {
      m_activeOverlay->SetVisible(true);
      AxisPosition position;
      AxisSize size;
      m_activeOverlay->GetPlacementRecord()->GetPlacement(0, position, size);
      // Only axis 0's size is replaced; its position and the other axis stay as the placement
      // record had them.
      size.kind = LLayoutDescriptor::kSizeToSelf;
      size.abs = width;
      m_activeOverlay->SetAxisPlacement(0, position, size);
    } else {
      m_activeOverlay->SetVisible(false);
    }
  }
  if (m_percentCompleteLabel) m_percentCompleteLabel->SetText(DoubleToString(fraction * 100, 0));
  return S_OK;
}

}  // namespace VN
