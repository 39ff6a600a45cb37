/*
 * Enumerates the present interfaces of a class through SetupAPI. Each interface's path, the device
 * list and its device data go to visit until visit returns true. Returns false only when the
 * device list cannot be obtained.
 */
#include "PresentInterfaces.h"

#include <vector>

namespace Plugwatch {

bool ForEachPresentInterface(
    const GUID &category,
    const std::function<bool(const std::u16string &path, HDEVINFO list, SP_DEVINFO_DATA &device)> &visit) {
  HDEVINFO list = SetupDiGetClassDevsW(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) return false;
  SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &category, index, &data); ++index) {
    DWORD size = 0;
    // This first call only asks for the size; a size below the fixed structure means no usable
    // detail, and that interface is skipped.
    SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<BYTE> buffer(size);
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    // cbSize takes the fixed structure size, not the buffer size, as SetupAPI requires.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    if (SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, nullptr, &device) &&
        visit(detail->DevicePath, list, device))
      break;
  }
  // Destroyed whether the loop ran out or visit stopped it.
  SetupDiDestroyDeviceInfoList(list);
  return true;
}

}  // namespace Plugwatch
