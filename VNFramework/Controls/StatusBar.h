// The status bar: a control whose text the application sets at once or
// through its root window's queue, so that a text set during a long
// operation shows at the next queue pass. The application reaches it only
// through a registered status bar (LFrameworkApp::GetStatusBar).
#pragma once

#include "ControlBase/Control.h"

namespace VN {

class LStatusBar : public LControl {
 public:
  using LControl::LControl;

  // Sets the text now, or posts "NID_SET_STATUS_TEXT" with it to the root
  // window's queue (E_FAIL without a root window); the status bar sets the
  // text when the root window passes it on.
  HRESULT SetStatusText(const String &text, bool immediately);
  // The text shown.
  const String &GetStatusText() const { return GetText(); }

  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;
};

}  // namespace VN
