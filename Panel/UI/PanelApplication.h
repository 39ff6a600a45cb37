// What the views need of the panel's application: its engine, through which
// they ask for values and send the user's changes. The program's
// LApplication is one; the views' tests have their own (Tests/PanelUiStage.h),
// which records what the views send. The views find it as the process's
// running framework application.
#pragma once

#include "ParameterModules/IRootModule.h"
#include "RootModuleEngine.h"

class IPanelApplication {
 public:
  // Null until the application's start-up created it.
  virtual const VN::RCPtr<LRootModuleEngine> &GetRootModuleEngine() const = 0;

  // The engine's operations as the views use them (ids relative to the
  // engine's first id); without an engine E_FAIL and an empty value.
  virtual int GetEngineParamValue(int id, VN::Variant &out);
  virtual int SetEngineParamValue(int id, const VN::Variant &value);
  virtual int RequestEngineParamValues(int firstId, int count);

 protected:
  virtual ~IPanelApplication() = default;
};

namespace VN { class LControl; }
namespace PanelUi {

// The running framework application as the panel's; null when there is none
// or it is not the panel's.
IPanelApplication *RunningPanelApplication();

// The root module of the control's window: its top-level control as an
// IRootModule (the main control); null when it is not one. Panels send their
// changes through it.
IRootModule *RootModuleOf(VN::LControl &control);

}  // namespace PanelUi
