// The device's view ("viewDevice", skin type "LumoMini.View.Device") and the
// device module of the user interface's parameter tree: it binds the panels
// of the versions and the driver's standard properties, owns the host
// control module (the engine's LHostControl, whose ids 11-13 climb back here
// through SetParamValueChild) and finds the status view beside it.
//
// Contracts:
// - "panelVersions", "panelDriverStandardProperties" and "panelHostControl"
//   are looked up in this order; the first missing one stops the lookups
//   (the Runtime Error "Null Pointer : LDeviceView couldn't find ...", caught
//   here) and every part left unbound is skipped at every later use. The
//   host control module is created either way.
// - "viewStatus" is looked up in the parent (the main control) on every use.
// - SetParamValueChild: 11 sets the host control panel's check mark, 12 and
//   13 the status view's LLM labels; any other id is a Logic Error.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/FrameworkControls.h"
#include "ParameterModules/IDevice.h"

namespace VN {

class LDriverStandardPropertiesPanel;
class LHostControlPanel;
class LStatusView;
class LVersionsPanel;

class LDeviceView : public LControlWithHandler<LDeviceView, LScrollView>, public IDevice {
 public:
  LDeviceView(const RCPtr<LControl> &parent, const String &name);
  ~LDeviceView() override;

  HRESULT Initialize() override;

  // The host control module's ids (11-13 from the first id). 0.
  int SetParamValueChild(int id, const Variant &value) override;
  RCPtr<IVersions> GetVersions() override;
  RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override;
  // The status view's audio status panel.
  RCPtr<IAudioStatus> GetAudioStatus() override;
  RCPtr<IHostControl> GetHostControl() override;

  // The status view's attach label, then the standard properties panel.
  void SetAttachedState(bool attached);
  // "viewStatus" in the parent, looked up again on every call; null when
  // absent.
  RCPtr<LStatusView> GetStatusView();

  const RCPtr<LVersionsPanel> &GetVersionsPanel() const { return m_versionsPanel; }
  const RCPtr<LDriverStandardPropertiesPanel> &GetStandardPropertiesPanel() const { return m_standardPropertiesPanel; }
  const RCPtr<LHostControlPanel> &GetHostControlPanel() const { return m_hostControlPanel; }

 private:
  RCPtr<LStatusView> m_statusView;
  RCPtr<LVersionsPanel> m_versionsPanel;
  RCPtr<LDriverStandardPropertiesPanel> m_standardPropertiesPanel;
  RCPtr<IHostControl> m_hostControl;
  RCPtr<LHostControlPanel> m_hostControlPanel;
};

}  // namespace VN
