// Device-interface enumeration: a list holds the paths of one class's
// interfaces as the daemon's kernel listed them when the list was made;
// SetupDiEnumDeviceInterfaces walks it by index (the index rides in the
// interface data's Reserved field, as an opaque cookie) and the detail gives
// the path. The device a path belongs to is not known here: the
// SP_DEVINFO_DATA a detail fills carries GUID_NULL as its setup class and
// the interface's position (from 1) as its DevInst.
#include <windows.h>

#include <setupapi.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <machine/DeviceMessages.h>
#include <platform/FaultPlan.h>

#include "ServiceCall.h"

using namespace machine;
using win32::MachineRequest;
using win32::Succeeded;

namespace {

struct InterfaceList {
  GUID category;
  std::vector<std::u16string> paths;
};

std::mutex g_lock;
std::set<InterfaceList *> g_lists;

// Runs `use` on the list while it stays alive; ERROR_INVALID_HANDLE for
// anything that is not a live list.
template <typename Use>
BOOL WithList(HDEVINFO handle, Use use) {
  std::lock_guard guard(g_lock);
  auto *list = static_cast<InterfaceList *>(handle);
  if (!g_lists.count(list)) return Succeeded(ERROR_INVALID_HANDLE);
  return Succeeded(use(*list));
}

DWORD ListInterfaces(const GUID &category, std::vector<std::u16string> &paths) {
  MachineRequest request;
  std::memcpy(request.Start<ListDeviceInterfacesRequest>(Op::ListDeviceInterfaces).category, &category,
              sizeof(GUID));
  if (DWORD error = request.Send()) return error;
  const std::vector<uint8_t> &reply = request.reply();
  if (reply.size() < sizeof(ListReply)) return ERROR_INVALID_DATA;
  std::u16string text((reply.size() - sizeof(ListReply)) / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), reply.data() + sizeof(ListReply), text.size() * sizeof(char16_t));
  for (size_t start = 0, end; (end = text.find(u'\0', start)) != std::u16string::npos; start = end + 1)
    paths.push_back(text.substr(start, end - start));
  return 0;
}

}  // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *classGuid, PCWSTR enumerator, HWND, DWORD flags) {
  auto fail = [](DWORD error) {
    SetLastError(error);
    return static_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
  };
  if (enumerator || (flags & (DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEFAULT)) || !(flags & DIGCF_DEVICEINTERFACE))
    return fail(ERROR_CALL_NOT_IMPLEMENTED);
  if (!classGuid || (flags & ~(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE))) return fail(ERROR_INVALID_PARAMETER);
  if (DWORD fault = win32::PlannedFault("SetupDiGetClassDevsW")) return fail(fault);
  auto list = std::make_unique<InterfaceList>(InterfaceList{*classGuid, {}});
  if (DWORD error = ListInterfaces(*classGuid, list->paths)) return fail(error);
  std::lock_guard guard(g_lock);
  g_lists.insert(list.get());
  SetLastError(0);
  return list.release();
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo, const GUID *interfaceClassGuid,
                                        DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA interfaceData) {
  return WithList(handle, [&](InterfaceList &list) -> DWORD {
    if (deviceInfo) return ERROR_CALL_NOT_IMPLEMENTED;
    if (!interfaceClassGuid || !interfaceData) return ERROR_INVALID_PARAMETER;
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return ERROR_INVALID_USER_BUFFER;
    if (std::memcmp(interfaceClassGuid, &list.category, sizeof(GUID)) != 0 || memberIndex >= list.paths.size())
      return ERROR_NO_MORE_ITEMS;
    interfaceData->InterfaceClassGuid = list.category;
    interfaceData->Flags = SPINT_ACTIVE;
    interfaceData->Reserved = ULONG_PTR{memberIndex} + 1;
    return 0;
  });
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                             PDWORD requiredSize, PSP_DEVINFO_DATA deviceInfo) {
  return WithList(handle, [&](InterfaceList &list) -> DWORD {
    if (!interfaceData) return ERROR_INVALID_PARAMETER;
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return ERROR_INVALID_USER_BUFFER;
    const ULONG_PTR position = interfaceData->Reserved;
    if (position == 0 || position > list.paths.size()) return ERROR_INVALID_PARAMETER;
    const std::u16string &path = list.paths[position - 1];
    const DWORD required =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(WCHAR));
    if (!detail && detailSize != 0) return ERROR_INVALID_USER_BUFFER;
    if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return ERROR_INVALID_USER_BUFFER;
    if (deviceInfo && deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) return ERROR_INVALID_USER_BUFFER;
    if (requiredSize) *requiredSize = required;
    if (!detail || detailSize < required) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    if (deviceInfo) {
      deviceInfo->ClassGuid = GUID{};
      deviceInfo->DevInst = static_cast<DWORD>(position);
      deviceInfo->Reserved = 0;
    }
    return 0;
  });
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  std::lock_guard guard(g_lock);
  if (!g_lists.erase(static_cast<InterfaceList *>(handle))) return Succeeded(ERROR_INVALID_HANDLE);
  delete static_cast<InterfaceList *>(handle);
  return Succeeded(0);
}

}  // extern "C"
