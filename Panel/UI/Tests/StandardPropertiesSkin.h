// The standard properties panel with its buffer size and sample rate
// panels, laid out as the built-in skin names their parts, inside the
// views' tree of ViewsSkin.h; and the texts these panels look up.
#pragma once

#include <string>

#include "ViewsSkin.h"

namespace PanelUiTesting {

// A combo box with its drop-down list of template rows.
inline std::string ComboBoxXml(const char *name, int x, int y) {
  return Control(
      "Framework.ComboBox", name, x, y,
      Control("Framework.ListBox", "listBox", 0, 20, Control("Framework.ListBoxItem", "templateItem", 0, 0)));
}

inline std::string BufferSizePanelXml() {
  const std::string slider = Control("Framework.Slider", "slider", 0, 100,
                                     Control("Framework.Button", "thumbStart", 0, 0, "", 10, 20) +
                                         Control("Framework.Button", "thumbEnd", 190, 0, "", 10, 20),
                                     200, 20);
  return Control("ControlPanel.Panel.BufferSize", "panelBufferSize", 0, 0,
                 ComboBoxXml("comboBoxBuffer", 0, 0) + Label("labelValue", 20) + Label("labelBufferSize", 40) +
                     Label("labelBufferSizePow2", 60) + Control("Framework.Button", "buttonInc", 0, 80) +
                     Control("Framework.Button", "buttonDec", 100, 80) + slider,
                 400, 200);
}

// `buttons`: rate button names ("button44100" ...), beside or instead of the
// combo box.
inline std::string SampleRatePanelXml(bool comboBox = true, std::initializer_list<const char *> buttons = {}) {
  std::string children = comboBox ? ComboBoxXml("comboBoxSampleRate", 0, 0) : "";
  int x = 0;
  for (const char *button : buttons) children += Control("Framework.Button", button, (x += 100) - 100, 40);
  return Control("ControlPanel.Panel.SampleRate", "panelSampleRate", 0, 200, children, 400, 100);
}

inline std::string StandardPropertiesPanelXml(const std::string &sampleRatePanel = SampleRatePanelXml()) {
  std::string labels;
  int y = 100;
  for (const char *name : {"labelBufferInfo", "labelClockExternalAbsent", "labelClockRateMismatch",
                           "labelInputLatencyLabel", "labelInputLatency", "labelOutputLatencyLabel",
                           "labelOutputLatency", "labelRoundTripLatencyLabel", "labelRoundTripLatency"})
    labels += Control("Framework.Label", name, 400, y += 20);
  return Control("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties", 0, 60,
                 ComboBoxXml("comboBoxClockSource", 400, 0) + BufferSizePanelXml() + sampleRatePanel + labels, 640,
                 320);
}

// The views' tree with the full standard properties panel in place of its
// empty one.
inline std::string StandardPropertiesViewsXml(const std::string &panel = StandardPropertiesPanelXml()) {
  std::string views = ViewsXml();
  const size_t start = views.rfind("<SubControl", views.find("Name=\"panelDriverStandardProperties\""));
  const std::string close = "</SubControl>";
  const size_t end = views.find(close, start) + close.size();
  views.replace(start, end - start, panel);
  return views;
}

// The views' texts with the clock sources' names and the sample rate
// panel's error box.
inline std::string StandardPropertiesStrings() {
  std::string strings = kPanelUiStrings;
  const std::string entries = R"(
      <String ID="CLOCK_SOURCE_INTERNAL"><Locale LCID="0x0009">Internal</Locale></String>
      <String ID="CLOCK_SOURCE_SPDIF"><Locale LCID="0x0009">S/PDIF</Locale></String>
      <String ID="CLOCK_SOURCE_WORDCLOCK"><Locale LCID="0x0009">Word Clock</Locale></String>
      <String ID="CLOCK_SOURCE_ADAT"><Locale LCID="0x0009">ADAT</Locale></String>
      <String ID="CLOCK_SOURCE_AES"><Locale LCID="0x0009">AES/EBU</Locale></String>
      <String ID="PANEL_ERROR_CAPTION"><Locale LCID="0x0009">Control Panel Error</Locale></String>
      <String ID="SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1"><Locale LCID="0x0009">The Sample Rate</Locale></String>
      <String ID="SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2"><Locale LCID="0x0009">is not supported by this control panel, but the driver reports that it is available.  Please download and install the latest driver package for your device.</Locale></String>)";
  strings.insert(strings.find("</StringTable>"), entries);
  return strings;
}

}  // namespace PanelUiTesting
