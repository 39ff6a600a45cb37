// The views' tree as the built-in skin lays it out, for the tests of the
// views and of the panels they bind, with parts left out or renamed by
// replacing their text (WithoutPart).
#pragma once

#include <string>

namespace PanelUiTesting {

// A control of `type` named `name` at (x, y) of that size, with children.
inline std::string Control(const char *type, const char *name, int x, int y, const std::string &children = "",
                           int width = 100, int height = 20) {
  return std::string("<SubControl Class=\"") + type + "\" Name=\"" + name + "\" XPositionAbs=\"" +
         std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) + "\" XSizeAbs=\"" + std::to_string(width) +
         "\" YSizeAbs=\"" + std::to_string(height) + "\">" + children + "</SubControl>";
}

inline std::string Label(const char *name, int y) { return Control("Framework.Label", name, 0, y); }
inline std::string Button(const char *name, int x) { return Control("Framework.Button", name, x, 0); }

inline std::string VersionsPanelXml() {
  return Control("ControlPanel.Panel.Versions", "panelVersions", 0, 0,
                 Label("labelDriverVersion", 0) + Label("labelPanelVersion", 20) + Label("labelFirmwareVersion", 40),
                 640, 60);
}

inline std::string HostControlPanelXml() {
  return Control("ControlPanel.Panel.HostControl", "panelHostControl", 0, 80,
                 Button("buttonASIOMonitor", 0) + Button("buttonHighPerformance", 100), 640, 20);
}

// The buttons in the built-in skin's layout order.
inline std::string SupportPanelXml() {
  return Control("ControlPanel.Panel.Support", "panelSupport", 0, 100,
                 Button("buttonManual", 0) + Button("buttonUpdates", 100) + Button("buttonSupport", 200) +
                     Button("buttonFAQ", 300) + Button("buttonRegister", 400),
                 640, 20);
}

inline std::string StatusViewXml() {
  return Control("ControlPanel.View.Status", "viewStatus", 0, 400,
                 Control("ControlPanel.AudioStatus", "audioStatus", 0, 0,
                         Label("labelStreamingStatus", 0) + Label("labelAC3Status", 20), 100, 40) +
                     Control("Framework.Label", "labelAttachedState", 100, 0) +
                     Control("ControlPanel.Panel.LLMStatus", "panelLLMStatus", 200, 0,
                             Label("labelLLMOnOff", 0) + Label("labelLLMEnabledDisabled", 20) +
                                 Label("labelSeparator", 40),
                             100, 60),
                 640, 80);
}

inline std::string ViewsXml() {
  return "<SubControl Class=\"LumoMini.MainControl\" Name=\"mainControl\" XSizeAbs=\"640\" YSizeAbs=\"480\">" +
         Control("LumoMini.View.Device", "viewDevice", 0, 0,
                 VersionsPanelXml() +
                     Control("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties", 0, 60,
                             "", 640, 20) +
                     HostControlPanelXml() + SupportPanelXml(),
                 640, 400) +
         StatusViewXml() + "</SubControl>";
}

// The text with the first control named `name` renamed, so that its parent
// finds no part of that name.
inline std::string WithoutPart(std::string xml, const std::string &name) {
  const std::string attribute = "Name=\"" + name + "\"";
  const size_t at = xml.find(attribute);
  if (at != std::string::npos) xml.replace(at, attribute.size(), "Name=\"" + name + "Gone\"");
  return xml;
}

}  // namespace PanelUiTesting
