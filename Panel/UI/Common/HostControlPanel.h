// The host-control switch of the device view ("panelHostControl", skin type
// "ControlPanel.Panel.HostControl"): "buttonASIOMonitor" shows parameter 11
// (low-latency monitoring taken out of the host's control) as its check
// mark and asks the device to invert it when clicked; "buttonHighPerformance"
// is an inert part (found and listened to, a click changes nothing).
//
// Contracts:
// - A click sends parameter 11 = true when the check mark is off (value
//   below 0.5), false when it is on, through the window's root module; the
//   mark itself changes only when the device reports the new value
//   (SetASIOMonitorState, called by the device view), which sends nothing.
// - The buttons are looked up in that order; the first missing one stops
//   the lookups (caught here); an unbound button is skipped at every use.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/FrameworkControls.h"

namespace VN {

class LHostControlPanel : public LControlWithHandler<LHostControlPanel, LPanel> {
 public:
  LHostControlPanel(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT Initialize() override;

  // "NID_LEFT_CLICK" of either button. 1.
  HRESULT OnButtonClick(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  // Parameter 11 from the device: the check mark on (1.0) or off (0.0).
  void SetASIOMonitorState(bool on);

 private:
  RCPtr<LButton> m_asioMonitorButton;
  RCPtr<LButton> m_highPerformanceButton;
};

}  // namespace VN
