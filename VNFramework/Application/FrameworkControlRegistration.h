// The registration of the framework's control classes with the control
// factory under their 35 "Framework." type names, in a fixed order (the
// factory keeps the first function registered for a name, so an
// application's own names come afterwards and cannot replace these). Several
// names share a class: "Framework.OverlayButton" makes a list-box item,
// "Framework.ScrollChannel" and "Framework.ComboSlider.DropDownPanel" plain
// panels. Each create function is LControl::Create of its class.
#pragma once

#include <windows.h>

#include "ControlBase/Skins/ControlDescriptor.h"

namespace VN {

class LControlFactory;

struct FrameworkControlType {
  const WCHAR *typeName;
  ControlCreateFunction create;
  // The line that a failure to register this name reports.
  int line;
};

// The 35 names in registration order.
extern const FrameworkControlType kFrameworkControlTypes[35];

// Registers every name; a negative result throws
// VN::Exception<FailedResultException> "Failed Result : VNRESULT = <code> :
// VN::LFrameworkApp::RunApplicationStartup : Application\FrameworkApp :
// Line <line of the name>".
void RegisterFrameworkControls(LControlFactory &factory);

}  // namespace VN
