/*
 * Reads the panel's tab-separated dump back into skin, window and control records, finds a control
 * by its full path or the end of its path, and turns a control's rectangle into a screen point by
 * adding its window's client origin. It also asks the running panel for a dump by sending it a
 * command line through WM_COPYDATA.
 */
#include "ControlTree.h"

#include <cstdlib>
#include <sstream>

#include "CommandLineSwitches.h"
#include "ShellNames.h"

namespace PanelTesting {
namespace {

// Splits at every tab and keeps empty fields, so "a\t\tb" gives "a", "", "b"; a line with no tab
// gives one field, which lets Parse read f[0] without a size check.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Undoes Escaped: "\t", "\n" and "\r" become the control characters, any other escaped character
// stands for itself ("\\" gives one backslash), and a lone backslash at the end is kept.
std::string Unescaped(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

std::optional<ControlTree> ControlTree::Parse(const std::string &text) {
  ControlTree tree;
  std::istringstream lines(text);
  std::string line;
  // Any line with an unknown tag or the wrong field count, an empty line included, rejects the
  // whole text.
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "skin" && f.size() == 4) {
      tree.skinIndex = std::atoi(f[1].c_str());
      tree.skinName = Unescaped(f[2]);
      // Base 16 accepts the written "0x" prefix, so "0x0409" reads as 0x409.
      tree.lcid = static_cast<uint32_t>(std::strtoul(f[3].c_str(), nullptr, 16));
    } else if (f[0] == "window" && f.size() == 6) {
      // The written index f[1] is not read; a window's place in `windows` is the index that
      // CentreOnScreen looks up.
      tree.windows.push_back({std::atoi(f[2].c_str()), std::atoi(f[3].c_str()), std::atoi(f[4].c_str()),
                              std::atoi(f[5].c_str())});
    } else if (f[0] == "control" && f.size() == 15) {
      ControlRecord c;
      c.window = std::atoi(f[1].c_str());
      c.path = Unescaped(f[2]);
      // The class name is taken as written, without unescaping.
      c.className = f[3];
      c.visible = f[4] == "1";
      c.enabled = f[5] == "1";
      c.selected = f[6] == "1";
      c.look = std::atoi(f[7].c_str());
      c.lookName = Unescaped(f[8]);
      c.x = std::atof(f[9].c_str());
      c.y = std::atof(f[10].c_str());
      c.width = std::atof(f[11].c_str());
      c.height = std::atof(f[12].c_str());
      c.value = std::atof(f[13].c_str());
      c.text = Unescaped(f[14]);
      tree.controls.push_back(std::move(c));
    } else {
      return std::nullopt;
    }
  }
  // A whole dump needs a skin line with an index of 0 or more (without one it stays -1), at least
  // one window and at least one control.
  if (tree.skinIndex < 0 || tree.windows.empty() || tree.controls.empty()) return std::nullopt;
  return tree;
}

// Scans in dump order, so the first match depth first wins. A suffix only matches after a "/":
// "combo" and "panelX/combo" both find "a/panelX/combo", but "Rate" does not match
// "comboBoxSampleRate".
const ControlRecord *ControlTree::Find(const std::string &name) const {
  for (const ControlRecord &c : controls) {
    if (c.path == name) return &c;
    if (c.path.size() > name.size() && c.path.compare(c.path.size() - name.size(), name.size(), name) == 0 &&
        c.path[c.path.size() - name.size() - 1] == '/')
      return &c;
  }
  return nullptr;
}

std::pair<int32_t, int32_t> ControlTree::CentreOnScreen(const ControlRecord &control) const {
  if (control.window < 0 || static_cast<size_t>(control.window) >= windows.size()) return {0, 0};
  const WindowRecord &w = windows[static_cast<size_t>(control.window)];
  // The offset is truncated toward zero: with left 100, x 10 and width 31, the point's x is 100 +
  // 25.
  return {w.left + static_cast<int32_t>(control.x + control.width / 2),
          w.top + static_cast<int32_t>(control.y + control.height / 2)};
}

bool RequestControlTreeDump(HWND mainWindow, const std::u16string &windowsPath) {
  std::string line = "dump_control_tree=" + PanelShell::ToUtf8(windowsPath.c_str());
  // The size counts the terminating null, so the panel receives a terminated string.
  COPYDATASTRUCT data{PanelShell::kCommandLineCopyDataCode, static_cast<DWORD>(line.size() + 1), line.data()};
  // The panel answers 0 either way; a send that did not arrive sets the
  // error.
  SetLastError(0);
  SendMessageW(mainWindow, WM_COPYDATA, PanelShell::kCommandLineCopyDataCode, reinterpret_cast<LPARAM>(&data));
  return GetLastError() == 0;
}

}  // namespace PanelTesting
