// The test's side of the control-tree dump (ControlTreeDump.h has the
// format): the request to the running panel, the records read back, a
// control found by its name or the end of its path, and the screen point of
// a control for input through the machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PanelTesting {

struct ControlRecord {
  int window = 0;
  std::string path;
  std::string className;
  bool visible = false;
  bool enabled = false;
  bool selected = false;
  int look = -1;
  std::string lookName;
  double x = 0, y = 0, width = 0, height = 0;
  double value = 0;
  std::string text;
};

struct WindowRecord {
  int left = 0, top = 0, width = 0, height = 0;
};

struct ControlTree {
  int skinIndex = -1;
  std::string skinName;
  uint32_t lcid = 0;  // of the string tables
  std::vector<WindowRecord> windows;
  std::vector<ControlRecord> controls;

  // nullopt for a text that is not a whole dump.
  static std::optional<ControlTree> Parse(const std::string &text);
  // The first control (depth first) whose path is `name` or ends with
  // "/" + name ("panelSampleRate/comboBoxSampleRate" narrows it); null when
  // none has it.
  const ControlRecord *Find(const std::string &name) const;
  // The screen point at the control's centre; (0, 0) for a window not in the
  // dump.
  std::pair<int32_t, int32_t> CentreOnScreen(const ControlRecord &control) const;
};

// Asks the panel whose main window this is (the tests' build of the
// program, in the caller's machine) to write its dump to `windowsPath`;
// true once the panel has answered. The panel answers nothing while a modal
// box disables its window.
bool RequestControlTreeDump(HWND mainWindow, const std::u16string &windowsPath);

}  // namespace PanelTesting
