/*
 * Binds the versions, standard properties and host control panels, creates the host control
 * module, and serves as the device node of the parameter tree by handing out those parts through
 * its IDevice getters. Values for its ids reach SetParamValueChild, which forwards each one to the
 * host control panel or to the status view. The status view is a sibling rather than a child; it
 * is found through the parent on each use and cached in m_statusView.
 */
#include "DeviceView.h"

#include <new>
#include <stdexcept>

#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/HostControlPanel.h"
#include "Common/PartLookup.h"
#include "Common/VersionsPanel.h"
#include "HostControl.h"
#include "ObjectBase/Exception.h"
#include "Protocol/ParamIds.h"
#include "StatusView.h"

namespace VN {

LDeviceView::LDeviceView(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

LDeviceView::~LDeviceView() = default;

HRESULT LDeviceView::Initialize() {
  const HRESULT result = LScrollView::Initialize();
  if (result < 0) return result;
  // A handler that cannot be created stops Initialize with E_FAIL before any part is bound.
  if (!CreateOwnHandler(std::nothrow)) return E_FAIL;
  try {
    const PartLookup parts(*this, "LDeviceView", "VN::LDeviceView::Initialize", "UI\\DeviceView");
    parts.Bind(u"panelVersions", m_versionsPanel);
    parts.Bind(u"panelDriverStandardProperties", m_standardPropertiesPanel);
    parts.Bind(u"panelHostControl", m_hostControlPanel);
  } catch (const Exception<std::runtime_error> &) {
  }
  // The caught lookup error is dropped, so a skin missing a panel still gets the host control
  // module and the base result.
  m_hostControl = RCPtr<IHostControl>(LHostControl::Create().Get());
  return result;
}

int LDeviceView::SetParamValueChild(int id, const Variant &value) {
  const int offset = id - GetFirstParamID();
  if (offset == ParamIdASIOMonitor) {
    if (m_hostControlPanel) m_hostControlPanel->SetASIOMonitorState(value.GetBool());
  } else if (offset == ParamIdLLMEnabled) {
    if (const RCPtr<LStatusView> status = GetStatusView()) status->SetLLMEnabled(value.GetBool());
  } else if (offset == ParamIdLLMOn) {
    if (const RCPtr<LStatusView> status = GetStatusView()) status->SetLLMOn(value.GetBool());
  } else {
    ThrowException<std::logic_error>("", "VN::LDeviceView::SetParamValueChild", "UI\\DeviceView", __LINE__);
  }
  return 0;
}

RCPtr<IVersions> LDeviceView::GetVersions() { return RCPtr<IVersions>(m_versionsPanel.Get()); }

RCPtr<IDriverStandardProperties> LDeviceView::GetDriverStandardProperties() {
  return RCPtr<IDriverStandardProperties>(m_standardPropertiesPanel.Get());
}

RCPtr<IAudioStatus> LDeviceView::GetAudioStatus() {
  const RCPtr<LStatusView> status = GetStatusView();
  return status ? status->GetAudioStatus() : RCPtr<IAudioStatus>();
}

RCPtr<IHostControl> LDeviceView::GetHostControl() { return m_hostControl; }

void LDeviceView::SetAttachedState(bool attached) {
  if (const RCPtr<LStatusView> status = GetStatusView()) status->SetAttachedState(attached);
  if (m_standardPropertiesPanel) m_standardPropertiesPanel->SetAttachedState(attached);
}

RCPtr<LStatusView> LDeviceView::GetStatusView() {
  const RCPtr<LControl> &parent = LControl::GetParent();
  // A missing parent, or a parent without a child of that name or class, yields null, and every
  // caller checks for it.
  m_statusView = parent ? PartLookup::Optional<LStatusView>(*parent, u"viewStatus") : RCPtr<LStatusView>();
  return m_statusView;
}

}  // namespace VN
