/*
 * Default bodies of the engine operations: each forwards to the application's engine when it
 * exists and answers E_FAIL otherwise. Two lookups follow that let a view find the running panel
 * application and the root module of its own window.
 */
#include "PanelApplication.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Control/Control.h"

int IPanelApplication::GetEngineParamValue(int id, VN::Variant &out) {
  // Without an engine the out value is reset to empty, so the caller never keeps an earlier value.
  if (!GetRootModuleEngine()) {
    out = VN::Variant();
    return E_FAIL;
  }
  return GetRootModuleEngine()->GetParamValue(id, out);
}

int IPanelApplication::SetEngineParamValue(int id, const VN::Variant &value) {
  return GetRootModuleEngine() ? GetRootModuleEngine()->SetParamValue(id, value) : E_FAIL;
}

int IPanelApplication::RequestEngineParamValues(int firstId, int count) {
  return GetRootModuleEngine() ? GetRootModuleEngine()->RequestParamValues(firstId, count) : E_FAIL;
}

namespace PanelUi {

IPanelApplication *RunningPanelApplication() {
  return dynamic_cast<IPanelApplication *>(VN::LFrameworkApp::GetRunningApplication());
}

IRootModule *RootModuleOf(VN::LControl &control) { return dynamic_cast<IRootModule *>(control.GetTopLevelControl()); }

}  // namespace PanelUi
