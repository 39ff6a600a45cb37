// The row of support links of the device view ("panelSupport", skin type
// "ControlPanel.Panel.Support"): each of its five buttons opens the web
// address that the application's string table holds under the button's key
// in the user's browser (VN::ShellOpen), without waiting for it.
//
// | button           | key            |
// | "buttonFAQ"      | "URL_FAQ"      |
// | "buttonManual"   | "URL_MANUAL"   |
// | "buttonRegister" | "URL_REGISTER" |
// | "buttonSupport"  | "URL_SUPPORT"  |
// | "buttonUpdates"  | "URL_UPDATES"  |
//
// Contracts: the buttons are looked up in the table's order; the first
// missing one stops the lookups (caught here) and no button is listened to
// then. An address that cannot be opened (no text, no browser) fails
// silently. The device view does not bind this panel. UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/FrameworkControls.h"

namespace VN {

class LSupportPanel : public LControlWithHandler<LSupportPanel, LPanel> {
 public:
  LSupportPanel(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT Initialize() override;

  // "NID_LEFT_CLICK" of a button: opens its key's address. 1.
  HRESULT OnButtonClick(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);

 private:
  static constexpr int kButtonCount = 5;

  // In the order of the table above.
  RCPtr<LButton> m_buttons[kButtonCount];
};

}  // namespace VN
