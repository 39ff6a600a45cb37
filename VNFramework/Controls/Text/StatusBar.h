// The status bar: one line of status text in its label "label1", and the
// only control that takes text from any thread. It is also a notification
// queue bound to its own distributor: a posted text waits there as
// "NID_SET_STATUS_TEXT" until the next idle call of the user-interface
// thread, where only the latest posted one is shown. The application
// reaches it through a registered status bar (LFrameworkApp::GetStatusBar).
//
// Contracts:
// - PostStatusText may be called from any thread; everything else belongs
//   to the user-interface thread.
// - SetStatusText first delivers what is queued, so no older posted text
//   replaces it later.
// - The queue's binding to the status bar itself is an internal reference:
//   a status bar held only by that binding (and its parent) is freed.
// - Without "label1" the texts go nowhere.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Text/Label.h"
#include "Notification/NotificationQueue.h"

namespace VN {

class LStatusBar : public LControlWithHandler<LStatusBar, LControl>, public LNotificationQueue {
 public:
  LStatusBar(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  // User-interface thread: the text now, and the root window repainted at
  // once. 0.
  HRESULT SetStatusText(const String &text);
  // Any thread: the text at the next idle call; the queue's result
  // (E_FAIL before the status bar is initialised).
  HRESULT PostStatusText(const String &text);
  // The label's own text of the skin ("LABEL"), to go back to.
  String GetLabelText() const;
  // The text shown.
  String GetStatusText() const;

  HRESULT OnIdle() override;
  HRESULT Initialize() override;
  HRESULT ApplyCreateParam() override;
  HRESULT ReleaseInternalReferences() override;

 private:
  HRESULT OnSetStatusText(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);

  RCPtr<LLabel> m_label;
  bool m_boundToSelf = false;
};

}  // namespace VN
