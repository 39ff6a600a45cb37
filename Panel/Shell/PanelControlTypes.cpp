/*
 * Pairs each of the panel's own control type names with the framework's generic creator for one
 * panel class, and registers them all with a control factory in array order.
 */
#include "PanelControlTypes.h"

#include "ControlBase/Skins/ControlFactory.h"

namespace PanelShell {

// The bound of 11 must match the header's declaration; adding a type means changing both.
const PanelControlType kPanelControlTypes[11] = {
    {u"LumoMini.MainControl", &VN::LControl::Create<VN::LMainControl>},
    {u"ControlPanel.Panel.Support", &VN::LControl::Create<VN::LSupportPanel>},
    {u"ControlPanel.Panel.Versions", &VN::LControl::Create<VN::LVersionsPanel>},
    {u"ControlPanel.Panel.DriverStandardProperties", &VN::LControl::Create<VN::LDriverStandardPropertiesPanel>},
    {u"ControlPanel.View.Status", &VN::LControl::Create<VN::LStatusView>},
    {u"LumoMini.View.Device", &VN::LControl::Create<VN::LDeviceView>},
    {u"ControlPanel.AudioStatus", &VN::LControl::Create<VN::LAudioStatusPanel>},
    {u"ControlPanel.Panel.SampleRate", &VN::LControl::Create<VN::LSampleRatePanel>},
    {u"ControlPanel.Panel.BufferSize", &VN::LControl::Create<VN::LBufferSizePanel>},
    {u"ControlPanel.Panel.LLMStatus", &VN::LControl::Create<VN::LLLMStatusPanel>},
    {u"ControlPanel.Panel.HostControl", &VN::LControl::Create<VN::LHostControlPanel>},
};

// Walks the array in order, so under the factory's first-function rule an earlier entry wins over
// a later one with the same name.
void RegisterPanelControls(VN::LControlFactory &factory) {
  for (const PanelControlType &type : kPanelControlTypes)
    factory.RegisterControlCreateFunction(VN::LControlFactory::String(type.typeName), type.create);
}

}  // namespace PanelShell
