// The panel window's root control ("mainControl", skin type
// "LumoMini.MainControl") and the root parameter module of the user
// interface. Every value the engine posts as "NID_PARAM_MODULE_STATE_CHANGE"
// reaches the views through it, and every change a panel makes goes back to
// the engine through it (NotifyParamValue).
//
// Contracts:
// - Id -2 (attach state) goes to the device view; an empty -2 (the engine
//   reached no broker) shows the "HARDWARE_CONFIG_ERROR" box and then posts
//   "NID_APP_EXIT_REQ" to the "application" centre's queue.
// - Ids 0..13 go to the module that owns them (versions 0-1, standard
//   properties 2-8, audio status 9-10, host control 11-13); other ids and
//   empty values are dropped.
// - While a value is being delivered, a change for that same id is its echo
//   and is not sent back to the device.
// - Without "viewDevice" Initialize answers E_FAIL, yet still subscribes and
//   asks the engine for the values (which then find no module).
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/FrameworkControls.h"
#include "ParameterModules/IRootModule.h"

namespace VN {

class LDeviceView;

class LMainControl : public LControlWithHandler<LMainControl, LControl>, public IRootModule {
 public:
  LMainControl(const RCPtr<LControl> &parent, const String &name);
  ~LMainControl() override;

  HRESULT Initialize() override;
  // The device view's answer (the base's 0), so the window keeps its
  // rectangle when the skin changes; 0 without a device view.
  HRESULT AdjustRootBounds(RectT<LONG> &rect) override;

  // A panel's change towards the device: sent through the engine unless it
  // is the echo of the value being delivered now.
  void NotifyParamValue(int id, const Variant &value) override;
  RCPtr<IDevice> GetDevice() override;

  // The handler of "NID_PARAM_MODULE_STATE_CHANGE". 1.
  HRESULT OnParamModuleStateChange(const RCPtr<LNotificationDistributor> &sender,
                                   const RCPtr<LNotification> &notification);

  // The id being delivered now; -1 between deliveries.
  int GetDispatchId() const { return m_dispatchId; }

 private:
  void ShowBrokerMissingAndExit();

  RCPtr<LDeviceView> m_deviceView;
  int m_dispatchId = -1;
};

}  // namespace VN
