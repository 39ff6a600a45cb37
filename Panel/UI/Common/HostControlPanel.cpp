/*
 * Binds the two host-control buttons by name, listens to their left clicks, and turns a click on
 * the monitor button into a parameter write to the window's root module. The monitor button's
 * check mark changes only from outside, through SetASIOMonitorState. Listeners are registered only
 * when both buttons were found, because a missing one returns from the catch first.
 */
#include "HostControlPanel.h"

#include <new>
#include <stdexcept>

#include "ObjectBase/Exception.h"
#include "PanelApplication.h"
#include "PartLookup.h"
#include "Protocol/ParamIds.h"

namespace VN {

namespace {

constexpr const WCHAR *kHostControlClick = u"NID_LEFT_CLICK";

}  // namespace

HRESULT LHostControlPanel::Initialize() {
  const HRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  OwnHandler *handler = CreateOwnHandler(std::nothrow);
  // Without a handler nothing can be listened to, so the panel reports E_FAIL instead of the base
  // result.
  if (!handler) return E_FAIL;
  const PartLookup parts(*this, "LHostControlPanel", "VN::LHostControlPanel::Initialize",
                         "UI\\Common\\HostControlPanel");
  try {
    parts.Bind(u"buttonASIOMonitor", m_asioMonitorButton);
    parts.Bind(u"buttonHighPerformance", m_highPerformanceButton);
  } catch (const Exception<std::runtime_error> &) {
    return result;
  }
  for (const RCPtr<LButton> &button : {m_asioMonitorButton, m_highPerformanceButton})
    parts.Listen(*handler, &LHostControlPanel::OnButtonClick, button.Get(), kHostControlClick);
  return 0;
}

HRESULT LHostControlPanel::OnButtonClick(const RCPtr<LNotificationDistributor> &sender,
                                         const RCPtr<LNotification> &) {
  // Clicks of the other button, or of any sender that is not the bound monitor button, end here
  // with 1.
  if (!m_asioMonitorButton || sender.Get() != static_cast<LNotificationDistributor *>(m_asioMonitorButton.Get()))
    return 1;
  Variant disable;
  // The value sent is the inverse of the current mark: a mark of 0.0 sends true, and a mark of 1.0
  // sends false.
  disable.SetBool(m_asioMonitorButton->GetValue() < 0.5);
  if (IRootModule *root = PanelUi::RootModuleOf(*this)) root->NotifyParamValue(root->GetFirstParamID() + ParamIdASIOMonitor, disable);
  return 1;
}

void LHostControlPanel::SetASIOMonitorState(bool on) {
  if (m_asioMonitorButton) m_asioMonitorButton->SetValue(on ? 1.0 : 0.0);
}

}  // namespace VN
