/*
 * Acts as the root of the panel's parameter tree. It binds the device view, subscribes to the
 * application center's parameter notifications, and asks the running application for the current
 * values. Each incoming value is routed in OnParamModuleStateChange to the owning module's
 * SetParamValueLocal, while writes from the modules go back to the engine through
 * NotifyParamValue. m_dispatchId holds the id being routed, so a module that writes the same id
 * while handling it does not send the value back.
 */
#include "MainControl.h"

#include <new>

#include "Common/ApplicationText.h"
#include "DeviceView.h"
#include "Notification/NotificationCenterManager.h"
#include "ObjectBase/Exception.h"
#include "PanelApplication.h"
#include "Protocol/ParamIds.h"
#include "RootModuleEngine.h"

namespace VN {

namespace {

constexpr int kAttachStateOffset = ParamIdAttachedState;

}  // namespace

LMainControl::LMainControl(const RCPtr<LControl> &parent, const String &name)
    : LControlWithHandler(parent, name), IRootModule(false) {}

LMainControl::~LMainControl() = default;

HRESULT LMainControl::Initialize() {
  const HRESULT base = LControl::Initialize();
  if (base < 0) return base;
  OwnHandler *handler = CreateOwnHandler(std::nothrow);
  if (!handler) return E_FAIL;
  m_deviceView = RCPtr<LDeviceView>(dynamic_cast<LDeviceView *>(FindChildControl(String(u"viewDevice")).Get()));
  // A missing or wrongly typed "viewDevice" makes Initialize report E_FAIL, but the subscription
  // and the value requests below still run.
  const HRESULT result = m_deviceView ? 0 : E_FAIL;
  const HRESULT subscribed =
      handler->Register(&LMainControl::OnParamModuleStateChange,
                        RCPtr<LNotificationDistributor>(LNotificationCenterManager::GetApplicationCenter()),
                        kParamStateChangeNotification);
  if (FAILED(subscribed)) ThrowFailedResult(subscribed, "VN::LMainControl::Initialize", "UI\\MainControl", __LINE__);
  IRootModule::SetFirstParamID(nullptr, 0, 0);
  if (IPanelApplication *application = PanelUi::RunningPanelApplication()) {
    // The attach state is requested on its own, before the whole block of kParamCount values
    // starting at the first id.
    application->RequestEngineParamValues(GetFirstParamID() + kAttachStateOffset, 1);
    application->RequestEngineParamValues(GetFirstParamID(), kParamCount);
  }
  return result;
}

HRESULT LMainControl::AdjustRootBounds(RectT<LONG> &rect) {
  return m_deviceView ? m_deviceView->AdjustRootBounds(rect) : 0;
}

void LMainControl::NotifyParamValue(int id, const Variant &value) {
  // Drops a write for the id currently being dispatched, so an incoming value is not echoed to the
  // engine.
  if (id == m_dispatchId) return;
  if (IPanelApplication *application = PanelUi::RunningPanelApplication())
    application->SetEngineParamValue(id, value);
}

RCPtr<IDevice> LMainControl::GetDevice() { return RCPtr<IDevice>(m_deviceView.Get()); }

HRESULT LMainControl::OnParamModuleStateChange(const RCPtr<LNotificationDistributor> &,
                                               const RCPtr<LNotification> &notification) {
  const auto *pair = notification ? dynamic_cast<const ParamValuePair *>(notification->GetParameter().Get()) : nullptr;
  if (!pair) return 1;
  RCPtr<LControl> keepAlive(this);
  const int id = static_cast<int>(pair->first);
  const Variant &value = pair->second;
  m_dispatchId = id;
  if (id == GetFirstParamID() + kAttachStateOffset) {
    if (m_deviceView) m_deviceView->SetAttachedState(value.GetBool());
    // A value of type 0 for the attach state ends the panel: the error box is shown modally, then
    // the exit request is queued.
    if (value.GetType() == 0) ShowBrokerMissingAndExit();
  } else if (value.GetType() != 0) {
    if (const RCPtr<LParameterizedModule> owner = GetParamModule(id)) owner->SetParamValueLocal(id, value);
  }
  m_dispatchId = -1;
  return 1;
}

void LMainControl::ShowBrokerMissingAndExit() {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (!application) return;
  application->ShowMessageBox(ApplicationText(u"HARDWARE_CONFIG_ERROR_MESSAGE"),
                              ApplicationText(u"HARDWARE_CONFIG_ERROR_TITLE"), MB_ICONERROR | MB_OK);
  RCPtr<LNotification> exit = LNotification::Create(u"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>(application));
  LNotificationCenterManager::GetApplicationCenter()->Enqueue(exit);
}

}  // namespace VN
