// Tabs: a panel holding two panels, "buttonHolder" (the tab buttons) and
// "pageHolder" (the pages), paired by name only. Selecting the tab named N
// sets that button's value to 1 and every other button's to 0, and shows
// every page named N while hiding the others; a skin adds a tab by adding
// a button and a page of one name. A click on a tab button selects it and
// sends "NID_TAB_SELECTED" with the page shown (the one added last when
// several share the name; none when no page has it).
//
// Contracts:
// - Names are compared exactly (case-sensitive).
// - Initialize selects the first button in tab order and listens to the
//   clicks of the buttons present then; buttons added later are not heard.
//   Without either holder (a part of another class counts as missing) or
//   without a button it fails with E_FAIL.
// - SelectTab fails with E_FAIL without a holder, having set the buttons
//   already when only the page holder is missing; SelectTabAt fails with
//   E_FAIL for an index not below the button count (negative included).
// - After a skin change the same tab is selected again.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Containers/Panel.h"

namespace VN {

class LTabControl : public LControlWithHandler<LTabControl, LPanel> {
 public:
  LTabControl(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT Initialize() override;
  HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) override;

  HRESULT SelectTab(const String &name);
  // The button at `index` in tab order.
  HRESULT SelectTabAt(LONG index);
  // Insertion index of the last page named so; -1 when there is none.
  LONG FindPageIndex(const String &name) const;
  const String &GetSelectedName() const { return m_selectedName; }

 private:
  HRESULT OnTabClick(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &);
  RCPtr<LPanel> FindPanel(const char16_t *name) const;

  RCPtr<LPanel> m_buttonHolder;
  RCPtr<LPanel> m_pageHolder;
  String m_selectedName;
};

}  // namespace VN
