/*
 * Binds five link buttons by name and, on a click, opens the address text that the application's
 * string table gives for the clicked button's key. The table kSupportLinks pairs each button name
 * with its key, and m_buttons follows the same order, so index i of both refers to the same link.
 */
#include "SupportPanel.h"

#include <new>
#include <stdexcept>

#include "ApplicationText.h"
#include "ObjectBase/Exception.h"
#include "PartLookup.h"
#include "Utilities/System/ShellOpen.h"

namespace VN {

namespace {

constexpr const WCHAR *kSupportClick = u"NID_LEFT_CLICK";

const struct {
  const char16_t *button;
  const WCHAR *addressKey;
} kSupportLinks[] = {
    {u"buttonFAQ", u"URL_FAQ"},
    {u"buttonManual", u"URL_MANUAL"},
    {u"buttonRegister", u"URL_REGISTER"},
    {u"buttonSupport", u"URL_SUPPORT"},
    {u"buttonUpdates", u"URL_UPDATES"},
};

}  // namespace

HRESULT LSupportPanel::Initialize() {
  const HRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  OwnHandler *handler = CreateOwnHandler(std::nothrow);
  // A missing handler returns the base result, so the panel still initializes, but with no
  // listener at all.
  if (!handler) return result;
  const PartLookup parts(*this, "LSupportPanel", "VN::LSupportPanel::Initialize", "UI\\Common\\SupportPanel");
  try {
    for (int i = 0; i < kButtonCount; ++i) parts.Bind(kSupportLinks[i].button, m_buttons[i]);
  } catch (const Exception<std::runtime_error> &) {
    return result;
  }
  // Reached only when all five buttons were bound; a missing one returns from the catch above.
  for (const RCPtr<LButton> &button : m_buttons)
    parts.Listen(*handler, &LSupportPanel::OnButtonClick, button.Get(), kSupportClick);
  return 0;
}

HRESULT LSupportPanel::OnButtonClick(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &) {
  for (int i = 0; i < kButtonCount; ++i) {
    if (!m_buttons[i] || sender.Get() != static_cast<LNotificationDistributor *>(m_buttons[i].Get())) continue;
    ShellOpen(ApplicationText(kSupportLinks[i].addressKey));
    break;
  }
  return 1;
}

}  // namespace VN
