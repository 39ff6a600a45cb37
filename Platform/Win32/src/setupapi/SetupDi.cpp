// Device-information lists and the interface walk: an interface list holds
// the paths of one class's interfaces as the daemon's kernel listed them
// when the list was made; SetupDiEnumDeviceInterfaces walks it by index
// (the index rides in the interface data's Reserved field, as an opaque
// cookie) and the detail gives the path and the interface's device as a
// member of the list.
#include <windows.h>

#include <setupapi.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <machine/DeviceMessages.h>
#include <platform/FaultPlan.h>

#include "DeviceInfoSet.h"
#include "DeviceTree.h"
#include "ServiceCall.h"

using namespace machine;
using win32::DeviceInfoSet;
using win32::MachineRequest;
using win32::Succeeded;
using win32::WithDeviceInfoSet;

namespace win32 {

namespace {

// Holds every list handed out and not yet destroyed. A handle is live only while its pointer is in
// this set; the set is read and changed under DeviceInfoLock.
std::set<DeviceInfoSet *> &Sets() {
  static std::set<DeviceInfoSet *> sets;
  return sets;
}

DWORD ListInterfaces(const GUID &category, std::vector<std::u16string> &paths) {
  MachineRequest request;
  std::memcpy(request.Start<ListDeviceInterfacesRequest>(Op::ListDeviceInterfaces).category, &category,
              sizeof(GUID));
  if (DWORD error = request.Send()) return error;
  const std::vector<uint8_t> &reply = request.reply();
  if (reply.size() < sizeof(ListReply)) return ERROR_INVALID_DATA;
  // The reply's tail after ListReply is UTF-16; an odd last byte is left out of the unit count.
  std::u16string text((reply.size() - sizeof(ListReply)) / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), reply.data() + sizeof(ListReply), text.size() * sizeof(char16_t));
  // Each path must end in a null, and text after the last null is dropped. Unlike MultiTexts, an
  // empty path between two nulls is kept.
  for (size_t start = 0, end; (end = text.find(u'\0', start)) != std::u16string::npos; start = end + 1)
    paths.push_back(text.substr(start, end - start));
  return 0;
}

}  // namespace

std::mutex &DeviceInfoLock() {
  static std::mutex lock;
  return lock;
}

DeviceInfoSet *DeviceInfoSetOf(HDEVINFO handle) {
  auto *set = static_cast<DeviceInfoSet *>(handle);
  // Membership is checked before the pointer is used, so a destroyed or unknown handle gives null
  // and is never dereferenced.
  return Sets().count(set) ? set : nullptr;
}

HDEVINFO AddDeviceInfoSet(DeviceInfoSet set) {
  // The list moves into a heap object whose address becomes the handle. It is owned through Sets
  // until SetupDiDestroyDeviceInfoList deletes it.
  auto owned = std::make_unique<DeviceInfoSet>(std::move(set));
  std::lock_guard guard(DeviceInfoLock());
  Sets().insert(owned.get());
  return owned.release();
}

DWORD MemberOf(DeviceInfoSet &set, PSP_DEVINFO_DATA device, DeviceMember *&member) {
  if (!device) return ERROR_INVALID_PARAMETER;
  if (device->cbSize != sizeof(SP_DEVINFO_DATA)) return ERROR_INVALID_USER_BUFFER;
  // DevInst is a position from 1, so 0 and any value past the last member are rejected. With 3
  // members, DevInst 3 names members[2].
  if (device->DevInst == 0 || device->DevInst > set.members.size()) return ERROR_INVALID_PARAMETER;
  member = &set.members[device->DevInst - 1];
  return 0;
}

void FillDeviceData(size_t position, PSP_DEVINFO_DATA device) {
  // ClassGuid and Reserved are zeroed; only DevInst carries meaning, as the member's position.
  device->ClassGuid = GUID{};
  device->DevInst = static_cast<DWORD>(position);
  device->Reserved = 0;
}

DWORD NodeOf(DeviceMember &member, DeviceNodeInfo &node) {
  // Once the instance id is known, it is the lookup key. The first lookup by interface path
  // records the id, so later calls ask by id.
  const bool known = !member.instanceId.empty();
  if (DWORD error = DescribeDeviceNode(known ? DeviceNodeQuery::ByInstanceId : DeviceNodeQuery::ByInterfacePath,
                                       known ? member.instanceId : member.interfacePath, node))
    return error;
  member.instanceId = node.instanceId;
  return 0;
}

}  // namespace win32

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *classGuid, PCWSTR enumerator, HWND, DWORD flags) {
  auto fail = [](DWORD error) {
    SetLastError(error);
    return static_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
  };
  // Unsupported kinds of list report ERROR_CALL_NOT_IMPLEMENTED before argument errors are
  // checked. A null class or any flag beyond DIGCF_PRESENT and DIGCF_DEVICEINTERFACE is then
  // ERROR_INVALID_PARAMETER.
  if (enumerator || (flags & (DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEFAULT)) || !(flags & DIGCF_DEVICEINTERFACE))
    return fail(ERROR_CALL_NOT_IMPLEMENTED);
  if (!classGuid || (flags & ~(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE))) return fail(ERROR_INVALID_PARAMETER);
  if (DWORD fault = win32::PlannedFault("SetupDiGetClassDevsW")) return fail(fault);
  std::vector<std::u16string> paths;
  if (DWORD error = win32::ListInterfaces(*classGuid, paths)) return fail(error);
  DeviceInfoSet set;
  set.category = *classGuid;
  set.interfaceList = true;
  // Members keep the daemon's order, so enumeration index i names member i+1.
  for (std::u16string &path : paths) set.members.emplace_back().interfacePath = std::move(path);
  SetLastError(0);
  return win32::AddDeviceInfoSet(std::move(set));
}

HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID *classGuid, HWND) {
  DeviceInfoSet set;
  if (classGuid) set.category = *classGuid;
  SetLastError(0);
  return win32::AddDeviceInfoSet(std::move(set));
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA deviceInfo, const GUID *interfaceClassGuid,
                                        DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA interfaceData) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    // Filtering by device is not handled. A list made by SetupDiCreateDeviceInfoList, a different
    // class, or an index past the end ends the walk with ERROR_NO_MORE_ITEMS.
    if (deviceInfo) return ERROR_CALL_NOT_IMPLEMENTED;
    if (!interfaceClassGuid || !interfaceData) return ERROR_INVALID_PARAMETER;
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return ERROR_INVALID_USER_BUFFER;
    if (!set.interfaceList || std::memcmp(interfaceClassGuid, &set.category, sizeof(GUID)) != 0 ||
        memberIndex >= set.members.size())
      return ERROR_NO_MORE_ITEMS;
    interfaceData->InterfaceClassGuid = set.category;
    interfaceData->Flags = SPINT_ACTIVE;
    // Reserved holds index + 1 so that 0 never names a member. The detail call reads it back as
    // the position: index 0 gives Reserved 1, which names members[0].
    interfaceData->Reserved = ULONG_PTR{memberIndex} + 1;
    return 0;
  });
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                             PDWORD requiredSize, PSP_DEVINFO_DATA deviceInfo) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    if (!interfaceData) return ERROR_INVALID_PARAMETER;
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return ERROR_INVALID_USER_BUFFER;
    const ULONG_PTR position = interfaceData->Reserved;
    if (!set.interfaceList || position == 0 || position > set.members.size()) return ERROR_INVALID_PARAMETER;
    const std::u16string &path = set.members[position - 1].interfacePath;
    const DWORD required =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(WCHAR));
    // The cbSize checks come before the required size is written, so a wrong cbSize leaves
    // *requiredSize untouched. A null detail with size 0 is a size query and gets
    // ERROR_INSUFFICIENT_BUFFER together with the size.
    if (!detail && detailSize != 0) return ERROR_INVALID_USER_BUFFER;
    if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return ERROR_INVALID_USER_BUFFER;
    if (deviceInfo && deviceInfo->cbSize != sizeof(SP_DEVINFO_DATA)) return ERROR_INVALID_USER_BUFFER;
    if (requiredSize) *requiredSize = required;
    if (!detail || detailSize < required) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    // DevInst gets the same position, so the returned device data names this member in the
    // member-based calls.
    if (deviceInfo) win32::FillDeviceData(position, deviceInfo);
    return 0;
  });
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  std::lock_guard guard(win32::DeviceInfoLock());
  DeviceInfoSet *set = win32::DeviceInfoSetOf(handle);
  if (!set) return Succeeded(ERROR_INVALID_HANDLE);
  // The list leaves Sets under the lock before it is deleted, so a later call with this handle
  // finds no list.
  win32::Sets().erase(set);
  delete set;
  return Succeeded(0);
}

}  // extern "C"
