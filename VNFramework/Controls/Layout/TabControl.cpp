/*
 * A tab control that keeps tab buttons and pages in step by name. Initialize finds the two holder
 * panels, selects the first button in tab order and registers OnTabClick for the click
 * notification of each button present. SelectTab sets button values and page visibility and stores
 * the selected name. ApplyDescriptor uses that name to select the same tab again after a skin is
 * applied. OnTabClick selects the clicked tab and sends "NID_TAB_SELECTED" with the page.
 */
#include "Controls/Layout/TabControl.h"

namespace VN {

namespace {

constexpr const WCHAR *kTabClick = u"NID_LEFT_CLICK";

bool HasName(const LControl &control, const LControl::String &name) {
  // An exact, case-sensitive character comparison.
  return control.GetName().EqualsChars(name.GetChars());
}

}  // namespace

RCPtr<LPanel> LTabControl::FindPanel(const char16_t *name) const {
  // The cast gives null when the child is missing or is not an LPanel, so such a holder counts as
  // missing.
  return RCPtr<LPanel>(dynamic_cast<LPanel *>(FindChildControl(String(name)).Get()));
}

HRESULT LTabControl::Initialize() {
  // Any negative result from the base class becomes E_FAIL.
  if (LPanel::Initialize() < 0) return E_FAIL;
  m_buttonHolder = FindPanel(u"buttonHolder");
  m_pageHolder = FindPanel(u"pageHolder");
  // This fails when the button holder is missing or empty, so the holder is only dereferenced
  // below when it exists and has a button.
  if (const HRESULT selected = SelectTabAt(0); selected < 0) return selected;
  OwnHandler &handler = CreateOwnHandler();
  const ChildControlList &buttons = m_buttonHolder->GetChildren();
  for (LONG k = 0; k < buttons.GetCount(); ++k)
    handler.Register(&LTabControl::OnTabClick, RCPtr<LNotificationDistributor>(buttons.GetAt(k, kInsertionOrder)),
                     kTabClick);
  return S_OK;
}

HRESULT LTabControl::ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  const HRESULT result = LPanel::ApplyDescriptor(descriptor);
  // Only a control that is already created selects again; applying the skin can change page
  // visibility.
  if (IsCreated()) SelectTab(String(m_selectedName));
  return result;
}

HRESULT LTabControl::SelectTab(const String &name) {
  if (!m_buttonHolder) return E_FAIL;
  const ChildControlList &buttons = m_buttonHolder->GetChildren();
  for (LONG k = buttons.GetCount() - 1; k >= 0; --k) {
    const RCPtr<LControl> &button = buttons.GetAt(k, kInsertionOrder);
    // Every button gets a value, 1 for the named one and 0 for the rest; several buttons with the
    // same name are all set to 1.
    button->SetValue(HasName(*button, name) ? 1.0 : 0.0);
  }
  if (!m_pageHolder) return E_FAIL;
  const ChildControlList &pages = m_pageHolder->GetChildren();
  for (LONG k = pages.GetCount() - 1; k >= 0; --k) {
    const RCPtr<LControl> &page = pages.GetAt(k, kInsertionOrder);
    page->SetVisible(HasName(*page, name));
  }
  m_selectedName = name;
  return S_OK;
}

HRESULT LTabControl::SelectTabAt(LONG index) {
  if (!m_buttonHolder) return E_FAIL;
  ChildControlList &buttons = m_buttonHolder->GetChildren();
  // The unsigned cast turns a negative index into a very large one, so this single comparison
  // rejects both -1 and an index of 2 when there are 2 buttons.
  if (static_cast<ULONG>(index) >= static_cast<ULONG>(buttons.GetCount())) return E_FAIL;
  // The index counts in tab order, not insertion order.
  return SelectTab(String(buttons.GetAt(index, kTabOrder)->GetName()));
}

LONG LTabControl::FindPageIndex(const String &name) const {
  if (!m_pageHolder) return -1;
  const ChildControlList &pages = m_pageHolder->GetChildren();
  // Searching backwards returns the last page added with that name.
  for (LONG k = pages.GetCount() - 1; k >= 0; --k)
    if (HasName(*pages.GetAt(k, kInsertionOrder), name)) return k;
  return -1;
}

HRESULT LTabControl::OnTabClick(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &) {
  auto *button = dynamic_cast<LControl *>(sender.Get());
  if (!button) return 1;
  // Holds a counted reference to the control for the rest of the handler.
  RCPtr<LControl> keepAlive(this);
  SelectTab(String(button->GetName()));
  const LONG index = FindPageIndex(m_selectedName);
  RCPtr<LRefCountedObject> page;
  // When no page has the name, page stays null and the notification carries null.
  if (index >= 0) page = RCPtr<LRefCountedObject>(m_pageHolder->GetChildren().GetAt(index, kInsertionOrder));
  SendNotification(LNotification::Create(u"NID_TAB_SELECTED", page));
  return 1;
}

}  // namespace VN
