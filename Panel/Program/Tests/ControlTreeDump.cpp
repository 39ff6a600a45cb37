/*
 * Builds the control-tree dump inside the panel and writes it to a file in one piece. A skin line
 * comes from the control factory; then, for each root window, a window line with its client origin
 * and size on screen, followed by that window's controls, which DumpControl walks depth first by
 * recursion. Escaped keeps tabs and line breaks in names and text from splitting fields or
 * records, and Number writes values with %g.
 */
#include "ControlTreeDump.h"

#include <cstdio>
#include <string>

#include "Application/RootWindow.h"
#include "Application/WindowOSServices.h"
#include "CommandLineSwitches.h"
#include "ControlBase/Control/Control.h"
#include "ControlBase/Skins/ControlFactory.h"

namespace PanelTesting {
namespace {

std::string Utf8(const VN::StringW &text) { return PanelShell::ToUtf8(text.GetChars()); }

// Each character is handled once, so the order of the cases does not matter; Unescaped in the test
// reverses exactly these four.
std::string Escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// %g keeps six significant digits, so 1234567 is written as "1.23457e+06", which atof reads back
// with that precision.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A top-level control's path is its own name; each child appends "/" and its name to the path of
// its parent.
void DumpControl(const VN::LControl &control, LONG window, const std::string &parentPath, std::string &out) {
  const std::string path = parentPath.empty() ? Utf8(control.GetName()) : parentPath + "/" + Utf8(control.GetName());
  const LONG look = control.GetFirstVisibleLookIndex();
  std::string lookName;
  // lookName stays empty when no look shows (look is -1) or when the shown look has no descriptor.
  if (look >= 0)
    if (VN::RCPtr<VN::LLook> shown = control.GetLook(look); shown && shown->GetDescriptor())
      lookName = Utf8(shown->GetDescriptor()->name);
  const VN::RectT<double> rect = control.GetRootWindowRect();
  const std::string className = control.GetDescriptor() ? Utf8(control.GetDescriptor()->className) : std::string();
  // The fields follow the order that Parse expects in its 15 fields; the class name is not
  // escaped.
  out += "control\t" + std::to_string(window) + "\t" + Escaped(path) + "\t" + className + "\t" +
         (control.IsVisible() ? "1" : "0") + "\t" + (control.IsEnabled(true) ? "1" : "0") + "\t" +
         (control.IsSelected() ? "1" : "0") + "\t" + std::to_string(look) + "\t" + Escaped(lookName) + "\t" +
         Number(rect.x) + "\t" + Number(rect.y) + "\t" + Number(rect.width) + "\t" + Number(rect.height) + "\t" +
         Number(control.GetValue()) + "\t" + Escaped(Utf8(control.GetText())) + "\n";
  const VN::LControl::ChildControlList &children = control.GetChildren();
  for (LONG i = 0; i < children.GetCount(); ++i)
    if (const VN::RCPtr<VN::LControl> &child = children.GetAt(i, VN::LControl::kInsertionOrder))
      DumpControl(*child, window, path, out);
}

}  // namespace

bool WriteControlTreeDump(VN::LFrameworkApp &application, const WCHAR *path) {
  std::string out;
  // Without a factory no skin line is written, and Parse then rejects the dump because skinIndex
  // stays -1.
  if (const VN::RCPtr<VN::LControlFactory> &factory = application.GetControlFactory()) {
    const LONG index = factory->GetCurrentSkinIndex();
    const VN::RCPtr<VN::LControlDescriptor> skin = factory->GetSkin(index);
    char lcid[16];
    // Pads to four hex digits, so 0x409 is written as "0x0409".
    std::snprintf(lcid, sizeof lcid, "0x%04lX", static_cast<unsigned long>(factory->GetLcid()));
    const bool named = skin && skin->skinDescriptor;
    out += "skin\t" + std::to_string(index) + "\t" + (named ? Escaped(Utf8(skin->skinDescriptor->name)) : std::string()) +
           "\t" + lcid + "\n";
  }
  for (LONG w = 0; w < application.GetRootWindowCount(); ++w) {
    const VN::RCPtr<VN::LRootWindow> root = application.GetRootWindow(w);
    // A null root window gets no window line, and its index is skipped.
    if (!root) continue;
    // Without a native handle, the origin and the client size are written as zeros.
    HWND hwnd = root->GetOSServices() ? root->GetOSServices()->GetNativeHandle() : nullptr;
    POINT origin{0, 0};
    RECT client{};
    if (hwnd) {
      ::ClientToScreen(hwnd, &origin);
      ::GetClientRect(hwnd, &client);
    }
    out += "window\t" + std::to_string(w) + "\t" + std::to_string(origin.x) + "\t" + std::to_string(origin.y) + "\t" +
           std::to_string(client.right) + "\t" + std::to_string(client.bottom) + "\n";
    if (const VN::RCPtr<VN::LControl> &top = root->GetRootControl()) DumpControl(*top, w, std::string(), out);
  }
  // No sharing while the file is open; CREATE_ALWAYS truncates an existing file.
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as failure; the handle is closed in both cases.
  const bool ok = ::WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) &&
                  written == out.size();
  ::CloseHandle(file);
  return ok;
}

}  // namespace PanelTesting
