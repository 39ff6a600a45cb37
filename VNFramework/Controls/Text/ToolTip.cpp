/*
 * Drives a control's tooltip through three states: hidden, waiting and shown. ShowAtCursor starts
 * the wait and registers for idle calls, OnIdle advances the state by the application's tick
 * count, and Dismiss stops the timing and hands the tooltip to its parent for removal. All
 * tooltips share the last hide time, which lets a new one skip its wait.
 */
#include "Controls/Text/ToolTip.h"

#include <optional>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "Controls/Layout/RootPlacement.h"

namespace VN {

namespace {

// When the last shown tooltip was hidden; none before the first.
std::optional<DWORD> g_lastToolTipHide;

}  // namespace

DWORD LToolTip::Now() {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  return application ? application->GetTickCount() : 0;
}

HRESULT LToolTip::OnInitialized() {
  SetVisible(false);
  return S_OK;
}

void LToolTip::ShowAtCursor() {
  if (RCPtr<LRootWindow> root = FindRootWindow(); root && GetPlacementRecord()) {
    AxisLimit minimum, maximum;
    GetPlacementRecord()->GetSizeLimits(0, minimum, maximum);
    // The record's earlier maximum is dropped, so the absolute width is the only upper limit.
    maximum = AxisLimit{};
    maximum.abs = root->GetClientSize().x - 8;
    SetAxisSizeLimits(0, minimum, maximum);
  }
  const DWORD now = Now();
  m_stateTime = now;
  // Moving straight from one tooltip to another (under 50 ms since a hide) shows the new one
  // without the wait.
  if (g_lastToolTipHide && now - *g_lastToolTipHide < 50) {
    m_state = 2;
    PlaceAtCursor();
    SetVisible(true);
  } else {
    m_state = 1;
  }
  RegisterForIdle();
}

HRESULT LToolTip::OnIdle() {
  const DWORD now = Now();
  // DWORD subtraction stays correct across a tick-count wrap: 0x100 - 0xFFFFFF00 gives 512, which
  // is over 500.
  if (m_state == 1 && now - m_stateTime > 500) {
    m_state = 2;
    m_stateTime = now;
    PlaceAtCursor();
    SetVisible(true);
  } else if (m_state == 2 && now - m_stateTime > 5000) {
    Dismiss();
  }
  return S_OK;
}

void LToolTip::Dismiss() {
  if (m_state != 0) {
    m_state = 0;
    UnregisterForIdle();
  }
  // Only a tooltip that was really on screen with some area records the hide, so dismissing a
  // waiting one cannot trigger a later instant show.
  if (IsVisible() && GetRect().width > 0 && GetRect().height > 0) g_lastToolTipHide = Now();
  if (RCPtr<LControl> parent = GetParent()) parent->DeferChildRemoval(RCPtr<LControl>(this));
}

void LToolTip::PlaceAtCursor() {
  RCPtr<LRootWindow> root = FindRootWindow();
  const RCPtr<LControl> &parent = GetParent();
  if (!root || !parent || !GetPlacementRecord()) return;
  const PointT<LONG> mouse = root->GetMousePosition();
  const RectT<double> parentRect = parent->GetRootWindowRect();
  const PointT<double> &scroll = parent->GetScrollOffset();
  // The parent's top-left in the root window, less its scroll offset, truncated to whole pixels.
  const PointT<LONG> origin(static_cast<LONG>(parentRect.x - scroll.x), static_cast<LONG>(parentRect.y - scroll.y));
  PlaceInsideRootWindow(*this, PointT<LONG>(mouse.x, mouse.y + 20), origin, root->GetClientSize(),
                        FloatingAnchor::kReset);
  Layout();
}

}  // namespace VN
