// A program that keeps a setting through the framework's ini manager, which
// loads IniFileManager.dll from the program's own folder. After the path:
//   write VALUE   stores VALUE under "Display\RendererType" in C:\Data\App.ini
//   read          exits with the stored value (the default 1 when none)
#include <windows.h>

#include <string>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Settings/LIniFileManager.h"

int main() {
  std::u16string line = GetCommandLineW();
  std::u16string tail = line.substr(line.find(u'"', 1) + 2);
  VN::RCPtr<VN::LIniFileManager> settings(new VN::LIniFileManager);
  settings->Load(u"");
  LONG handle = 0;
  settings->OpenIniFile(u"C:\\Data\\App.ini", u"", u"", handle);
  LONG value = 0;
  if (tail.rfind(u"write ", 0) == 0) {
    value = std::stol(std::string(tail.begin() + 6, tail.end()));
    settings->SetIniValueInt(handle, u"Display\\RendererType", value);
    if (settings->CloseIniFile(handle, 1) != 0) ExitProcess(100);
  } else {
    settings->GetIniValueInt(handle, u"Display\\RendererType", 1, value);
  }
  ExitProcess(static_cast<UINT>(value));
}
