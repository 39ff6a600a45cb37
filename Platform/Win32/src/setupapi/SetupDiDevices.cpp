// Device nodes in device-information lists: instance ids, opening a node by
// its id, its registry properties from the daemon's device tree, the
// selected member and the members' install parameters.
#include <windows.h>

#include <setupapi.h>

#include <cstring>

#include "DeviceInfoSet.h"

using namespace machine;
using win32::DeviceInfoSet;
using win32::DeviceMember;
using win32::DeviceNodeInfo;
using win32::WithDeviceInfoSet;

namespace {

// Instance ids compare with ASCII case folding, as INF names do.
bool SameText(std::u16string_view a, std::u16string_view b) { return win32::InfNamesEqual(a, b); }

// The member's parameters, or the list's own for no member.
DWORD ParamsOf(DeviceInfoSet &set, PSP_DEVINFO_DATA device, SP_DEVINSTALL_PARAMS_W *&params) {
  // A null device addresses the list's own parameters, which no member shares.
  if (!device) {
    params = &set.params;
    return 0;
  }
  DeviceMember *member = nullptr;
  if (DWORD error = win32::MemberOf(set, device, member)) return error;
  params = &member->params;
  return 0;
}

}  // namespace

extern "C" {

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA device, PWSTR instanceId,
                                        DWORD instanceIdSize, PDWORD requiredSize) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    DeviceMember *member = nullptr;
    if (DWORD error = win32::MemberOf(set, device, member)) return error;
    if (!instanceId && instanceIdSize != 0) return ERROR_INVALID_USER_BUFFER;
    DeviceNodeInfo node;
    // The daemon is asked only while the id is unknown. Once known, the id is returned without
    // checking that the node is still present.
    if (member->instanceId.empty())
      if (DWORD error = win32::NodeOf(*member, node)) return error;
    const std::u16string &id = member->instanceId;
    // The size is counted in characters and includes the null.
    const DWORD required = static_cast<DWORD>(id.size() + 1);
    if (requiredSize) *requiredSize = required;
    // When the buffer is too small only the size is reported and nothing is copied.
    if (!instanceId || instanceIdSize < required) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(instanceId, id.c_str(), required * sizeof(WCHAR));
    return 0;
  });
}

BOOL WINAPI SetupDiOpenDeviceInfoW(HDEVINFO handle, PCWSTR instanceId, HWND, DWORD openFlags,
                                   PSP_DEVINFO_DATA device) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    if (openFlags != 0) return ERROR_CALL_NOT_IMPLEMENTED;
    if (!instanceId) return ERROR_INVALID_PARAMETER;
    if (device && device->cbSize != sizeof(SP_DEVINFO_DATA)) return ERROR_INVALID_USER_BUFFER;
    DeviceNodeInfo node;
    // The node must be present now. The stored id is the tree's spelling, which may differ in case
    // from the caller's text.
    if (DWORD error = win32::DescribeDeviceNode(DeviceNodeQuery::ByInstanceId, instanceId, node)) return error;
    // A node the list holds already is that member.
    size_t position = 0;
    // The loop stops at the first match; on a miss, a new member is appended and its position is
    // the new size().
    for (size_t i = 0; i < set.members.size() && position == 0; ++i)
      if (SameText(set.members[i].instanceId, node.instanceId)) position = i + 1;
    if (position == 0) {
      DeviceMember member;
      member.instanceId = node.instanceId;
      set.members.push_back(std::move(member));
      position = set.members.size();
    }
    if (device) win32::FillDeviceData(position, device);
    return 0;
  });
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property,
                                              PDWORD propertyRegDataType, PBYTE buffer, DWORD bufferSize,
                                              PDWORD requiredSize) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    DeviceMember *member = nullptr;
    if (DWORD error = win32::MemberOf(set, device, member)) return error;
    // Only these three properties are served; any other fails before the daemon is asked.
    if (property != SPDRP_HARDWAREID && property != SPDRP_COMPATIBLEIDS && property != SPDRP_SERVICE)
      return ERROR_INVALID_REG_PROPERTY;
    if (!buffer && bufferSize != 0) return ERROR_INVALID_USER_BUFFER;
    DeviceNodeInfo node;
    // Each call asks the daemon again, so values reflect the node as it is now.
    if (DWORD error = win32::NodeOf(*member, node)) return error;
    std::u16string value = property == SPDRP_HARDWAREID      ? node.hardwareIds
                           : property == SPDRP_COMPATIBLEIDS ? node.compatibleIds
                                                             : node.service;
    // An empty value or a lone null counts as absent and is reported as ERROR_INVALID_DATA.
    if (value.empty() || value == std::u16string(1, u'\0')) return ERROR_INVALID_DATA;
    // Only the service text gets a null appended; the id lists are copied as the tree stores them,
    // with their ending nulls.
    if (property == SPDRP_SERVICE) value.push_back(u'\0');
    // The size is counted in bytes: a 6-unit service name becomes 7 units, which is 14 bytes.
    const DWORD required = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    if (requiredSize) *requiredSize = required;
    // The type and size are written even when the buffer then turns out to be too small.
    if (propertyRegDataType) *propertyRegDataType = property == SPDRP_SERVICE ? REG_SZ : REG_MULTI_SZ;
    if (!buffer || bufferSize < required) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(buffer, value.data(), required);
    return 0;
  });
}

BOOL WINAPI SetupDiSetSelectedDevice(HDEVINFO handle, PSP_DEVINFO_DATA device) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    DeviceMember *member = nullptr;
    if (DWORD error = win32::MemberOf(set, device, member)) return error;
    // Only the position is recorded; MemberOf has already validated DevInst.
    set.selected = device->DevInst;
    return 0;
  });
}

BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_W params) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    if (!params) return ERROR_INVALID_PARAMETER;
    if (params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) return ERROR_INVALID_USER_BUFFER;
    SP_DEVINSTALL_PARAMS_W *kept = nullptr;
    // Parameters are validated before the target is resolved, so bad parameters are reported even
    // when the member is also wrong.
    if (DWORD error = ParamsOf(set, device, kept)) return error;
    *params = *kept;
    return 0;
  });
}

BOOL WINAPI SetupDiSetDeviceInstallParamsW(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_W params) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    if (!params) return ERROR_INVALID_PARAMETER;
    if (params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) return ERROR_INVALID_USER_BUFFER;
    // A driver path must be a whole text within the field.
    if (std::char_traits<char16_t>::find(params->DriverPath, MAX_PATH, u'\0') == nullptr)
      return ERROR_INVALID_PARAMETER;
    SP_DEVINSTALL_PARAMS_W *kept = nullptr;
    // The stored copy is replaced whole, including the Flags and DriverPath that
    // SetupDiBuildDriverInfoList reads.
    if (DWORD error = ParamsOf(set, device, kept)) return error;
    *kept = *params;
    return 0;
  });
}

}  // extern "C"
