// The box the panel shows when it cannot start (resources that fail to load,
// the class library's initialisation failing): no owner, the error icon,
// the framework strings "STARTUP_ERROR" and "STARTUP_ERROR_CAPTION" when the
// table is loaded and holds them, else built-in English texts.
#pragma once

#include "ControlBase/Skins/StringTable.h"
#include "ObjectBase/RCPtr.h"

namespace PanelShell {

void ShowStartupError(const VN::RCPtr<VN::LStringTable> &frameworkStrings);

}  // namespace PanelShell
