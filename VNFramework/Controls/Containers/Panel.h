// The framework's container: a scroll view that groups child controls and
// routes the keyboard between them. A key one child did not handle is
// offered to the panel's other children as "NID_SIBLING_KEY" (an
// LSiblingKeyParam), passed down into nested panels, then up to the
// panel's parent and at the top to the window's and the application's hot
// keys. Tab runs through the children in tab order before it leaves the
// panel.
//
// Contracts:
// - A panel with a parent listens at the parent's distributor for
//   "NID_SIBLING_KEY" and offers such a key to its own children; a key that
//   came from the panel itself, or that a listener took already, is not
//   offered again. The children get a key one at a time (the base control's
//   SendSiblingKey): the first that takes it ends the offer, and the one it
//   came from is skipped.
// - Tab never wraps inside a panel that has a parent: past its last (or,
//   backward, first) focusable child it leaves for the next control after
//   it in the parent's tab order. Ctrl+Tab is not searched here; it goes to
//   the parent at once. At the top the window cycles the focus.
// - A key nobody handles reaches the hot keys with its code unchanged.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Containers/ScrollView.h"

namespace VN {

class LPanel : public LControlWithHandler<LPanel, LScrollView> {
 public:
  LPanel(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  // E_FAIL when the sibling-key registration at the parent fails.
  HRESULT Initialize() override;
  // The base search, refused (null) when the candidate does not lie after
  // `child` in tab order in the direction of travel (panels with a parent).
  RCPtr<LControl> FindNextFocusable(const RCPtr<LControl> &child, bool backward) override;
  HRESULT RouteKey(const RCPtr<LKeyParam> &param) override;
  HRESULT OnTabKey(const RCPtr<LKeyParam> &param) override;

 private:
  HRESULT OnSiblingKey(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  // Appends the panel to the key's chain and hands the Tab to the parent,
  // or at the top to the window's focus cycling.
  HRESULT LeaveWithTab(const RCPtr<LKeyParam> &param);
};

}  // namespace VN
