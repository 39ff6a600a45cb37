// A program that loads the client library through a binding given no path,
// which takes "Parmlink.dll" from the program's own folder. With the
// argument "narrow" it uses the narrow binding. Exit code: 0 when the
// library was not loaded, else 100 + the number of devices it lists (1 when
// listing failed).
#include <windows.h>

#include <string>

#include "Binding/ZADI_Parmlink.h"

namespace {

template <class Binding>
UINT Probe() {
  Binding link(nullptr);
  if (!link.IsLoaded()) return 0;
  VN::Variant devices;
  if (link.FindDevices(devices) != 0) return 1;
  size_t size = 0;
  devices.GetData(&size);
  return 100 + static_cast<UINT>(size / sizeof(ZADI_DeviceID));
}

}  // namespace

int main() {
  const std::u16string line = GetCommandLineW();
  ExitProcess(line.find(u" narrow") != std::u16string::npos ? Probe<ZADI_ParmlinkA>() : Probe<ZADI_Parmlink>());
}
