// The panel's own control types, which its skins name beside the
// framework's: registered with the control factory at start-up, after the
// framework's, in this order. The views and panels are Panel/UI's.
//
// Every create function runs the framework's creation sequence
// (LControl::Create: ApplyDescriptor, CreateChildren, Initialize,
// OnInitialized): a panel's parts are children of its layout, and it looks
// them up in its Initialize, so they must exist by then.
#pragma once

#include <windows.h>

#include "ControlBase/Skins/ControlDescriptor.h"
#include "Controls/FrameworkControls.h"
#include "DeviceView.h"
#include "MainControl.h"
#include "StatusView.h"
#include "Common/AudioStatusPanel.h"
#include "Common/BufferSizePanel.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/HostControlPanel.h"
#include "Common/LLMStatusPanel.h"
#include "Common/SampleRatePanel.h"
#include "Common/SupportPanel.h"
#include "Common/VersionsPanel.h"

namespace VN {
class LControlFactory;
}  // namespace VN

namespace PanelShell {

struct PanelControlType {
  const WCHAR *typeName;
  VN::ControlCreateFunction create;
};

// The eleven names in registration order.
extern const PanelControlType kPanelControlTypes[11];

// Registers every name (the factory keeps the first function of a name).
void RegisterPanelControls(VN::LControlFactory &factory);

}  // namespace PanelShell
