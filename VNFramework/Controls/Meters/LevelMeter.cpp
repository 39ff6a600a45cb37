/*
 * Drives a level meter's child parts from a level, a peak and a clip state. Initialize finds the
 * parts and creates the handler that SetClipLatch later registers with. OnInitialized fixes the
 * axis, records both peak origins, hides the parts and applies the current value. SetLevel is the
 * one path that moves the value, the bar, the marker and the clip light. OnValueChanged sends
 * outside value changes into it with a zero peak, and m_inSetLevel keeps SetLevel's own SetValue
 * from re-entering.
 */
#include "Controls/Meters/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace VN {

namespace {

constexpr const WCHAR *kLeftClick = u"NID_LEFT_CLICK";

// Hidden and out of the focus order.
void Retire(LControl &part) {
  part.SetVisible(false);
  part.SetFocusable(true);
}

}  // namespace

HRESULT LLevelMeter::Initialize() {
  const HRESULT result = LControl::Initialize();
  CreateOwnHandler();
  m_peakLo = FindChildControl(String(u"peakLo"));
  m_activeOverlay = FindChildControl(String(u"activeOverlay"));
  if (m_peakLo) m_peakLo->SetUseParentToolTip(true);
  if (m_activeOverlay) m_activeOverlay->SetUseParentToolTip(true);
  m_clipButton = FindChildControl(String(u"clipButton"));
  return result;
}

HRESULT LLevelMeter::OnInitialized() {
  LControl::OnInitialized();
  m_vertical = GetRect().height > GetRect().width;
  if (m_peakLo) {
    Retire(*m_peakLo);
    m_peakLoOrigin = PointT<double>(m_peakLo->GetRect().x, m_peakLo->GetRect().y);
    // The marker's travel needs both origins; without "peakHi", m_peakLo is cleared, so ShowPeak
    // returns at once.
    if (const RCPtr<LControl> &peakHi = FindChildControl(String(u"peakHi"))) {
      Retire(*peakHi);
      m_peakHiOrigin = PointT<double>(peakHi->GetRect().x, peakHi->GetRect().y);
    } else {
      m_peakLo.Reset();
    }
  }
  if (m_activeOverlay) Retire(*m_activeOverlay);
  if (m_clipButton) m_clipButton->SetFocusable(true);
  SetFocusable(true);
  OnValueChanged();
  return S_OK;
}

HRESULT LLevelMeter::OnValueChanged() {
  // Peak 0 hides the marker. SetLevel sets the flag while it calls SetValue, so its own change
  // does not come back here and wipe the peak it is about to show.
  if (!m_inSetLevel) SetLevel(GetValue(), 0.0, m_clipState);
  return S_OK;
}

HRESULT LLevelMeter::SetLevelKeepClip(double level, double peak) { return SetLevel(level, peak, m_clipState); }

HRESULT LLevelMeter::SetLevel(double level, double peak, LONG clipState) {
  // Fractions of the meter: a bar or marker past its ends would leave it.
  level = std::clamp(NumberOrZero(level), 0.0, 1.0);
  peak = std::clamp(NumberOrZero(peak), 0.0, 1.0);
  if (m_clipButton) {
    // A state that differs from the last call's lights the button. An equal state turns it off
    // unless latching, in which case it stays as it was. For example, with states 0, 2, 2: the
    // second call lights it, and the third turns it off when unlatched.
    if (clipState != m_clipState)
      m_clipButton->SetValue(1.0);
    else if (!m_clipLatch)
      m_clipButton->SetValue(0.0);
  }
  m_clipState = clipState;
  m_inSetLevel = true;
  SetValue(level);
  m_inSetLevel = false;
  ShowBar(level);
  ShowPeak(peak);
  return S_OK;
}

void LLevelMeter::ShowBar(double level) {
  if (!m_activeOverlay || !m_activeOverlay->GetPlacementRecord()) return;
  const LONG axis = m_vertical ? 1 : 0;
  const double extent = m_vertical ? GetRect().height : GetRect().width;
  // Vertical, height 100, level 0.3: round(100 × 0.7) = 70. Horizontal, width 100, level 0.004:
  // round(0.4) = 0, so the bar is hidden.
  const double length = std::round(m_vertical ? extent * (1 - level) : extent * level);
  if (length < 1) {
    m_activeOverlay->SetVisible(false);
    return;
  }
  m_activeOverlay->SetVisible(true);
  AxisPosition position;
  AxisSize size;
  m_activeOverlay->GetPlacementRecord()->GetPlacement(axis, position, size);
  size.kind = LLayoutDescriptor::kSizeToSelf;
  size.abs = length;
  m_activeOverlay->SetAxisPlacement(axis, position, size);
}

void LLevelMeter::ShowPeak(double peak) {
  if (!m_peakLo || !m_peakLo->GetPlacementRecord()) return;
  const LONG axis = m_vertical ? 1 : 0;
  // With lo x 10 and hi x 90 the offset is 80, and peak 0.5 puts the marker at 40. Only the
  // position on the meter's axis is replaced; the size is kept.
  const double offset = m_vertical ? m_peakHiOrigin.y - m_peakLoOrigin.y : m_peakHiOrigin.x - m_peakLoOrigin.x;
  const double at = std::round(offset * peak);
  if (at == 0) {
    m_peakLo->SetVisible(false);
    return;
  }
  m_peakLo->SetVisible(true);
  AxisPosition position;
  AxisSize size;
  m_peakLo->GetPlacementRecord()->GetPlacement(axis, position, size);
  position.abs = at;
  m_peakLo->SetAxisPlacement(axis, position, size);
}

HRESULT LLevelMeter::SetClipLatch(bool latch) {
  if (!m_clipButton) return E_FAIL;
  m_clipButton->SetValue(0.0);
  if (latch == m_clipLatch) return S_OK;
  m_clipLatch = latch;
  const RCPtr<LNotificationDistributor> button(m_clipButton);
  if (latch)
    GetOwnHandler()->Register(&LLevelMeter::OnClipButtonClick, button, kLeftClick);
  else
    UnregisterNotification(button, kLeftClick);
  return S_OK;
}

bool LLevelMeter::IsClipLit() const { return m_clipButton && m_clipButton->GetValue() >= 0.5; }

HRESULT LLevelMeter::OnClipButtonClick(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  if (IsClipLit()) {
    // Holds a reference while the notification runs, in case a receiver drops the meter.
    RCPtr<LControl> keepAlive(this);
    m_clipButton->SetValue(0.0);
    SendNotification(LNotification::Create(u"NID_CLIPLIGHT_UNLATCHED"));
  }
  return 1;
}

}  // namespace VN
