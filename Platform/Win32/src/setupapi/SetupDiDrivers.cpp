// Driver selection for a member of a device-information list: the driver
// list from the one INF file its install parameters name, the class
// installer's choice of the best compatible driver, and the selected
// driver's data.
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <platform/MachineFiles.h>

#include "DeviceInfoSet.h"

using win32::DeviceInfoSet;
using win32::DeviceMember;
using win32::DeviceNodeInfo;
using win32::WithDeviceInfoSet;

namespace win32 {

DWORD ReadInfFile(const std::u16string &path, InfFile &inf) {
  DWORD error = 0;
  const std::string host = platform::HostFileOf(path.c_str(), &error);
  // An empty host path means the file has no host counterpart. The mapper's error is used when it
  // set one, else ERROR_FILE_NOT_FOUND.
  if (host.empty()) return error ? error : ERROR_FILE_NOT_FOUND;
  std::ifstream file(host, std::ios::binary);
  // A host file that does not open is reported as access denied.
  if (!file) return ERROR_ACCESS_DENIED;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Parsing never fails; content with no usable sections just gives no matching driver.
  inf = ParseInf(InfTextFromBytes(bytes));
  return 0;
}

}  // namespace win32

namespace {

void CopyText(WCHAR (&field)[LINE_LEN], const std::u16string &text) {
  // Text longer than LINE_LEN - 1 units is cut, so the field always ends in a null.
  const size_t units = std::min<size_t>(text.size(), LINE_LEN - 1);
  std::memcpy(field, text.data(), units * sizeof(WCHAR));
  field[units] = u'\0';
}

}  // namespace

extern "C" {

BOOL WINAPI SetupDiBuildDriverInfoList(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD driverType) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    // Only the compatible-driver list is built. A class-driver request is not implemented, and any
    // other type is invalid.
    if (driverType != SPDIT_COMPATDRIVER) return driverType == SPDIT_CLASSDRIVER ? ERROR_CALL_NOT_IMPLEMENTED
                                                                                : ERROR_INVALID_PARAMETER;
    DeviceMember *member = nullptr;
    if (DWORD error = win32::MemberOf(set, device, member)) return error;
    // The member's install parameters must have DI_ENUMSINGLEINF set and DriverPath naming the
    // INF, so SetupDiSetDeviceInstallParamsW for this member must come first.
    if (!(member->params.Flags & DI_ENUMSINGLEINF)) return ERROR_CALL_NOT_IMPLEMENTED;
    DeviceNodeInfo node;
    // The node's current ids are fetched before the INF is read, so a node that is gone fails
    // here.
    if (DWORD error = win32::NodeOf(*member, node)) return error;
    win32::InfFile inf;
    if (DWORD error = win32::ReadInfFile(member->params.DriverPath, inf)) return error;
    // The list keeps at most the single best match. With none, it is empty and
    // SetupDiCallClassInstaller reports ERROR_NO_COMPAT_DRIVERS. Rebuilding replaces the list but
    // leaves an earlier selection in place.
    member->compatibleDriver =
        win32::BestInfMatch(inf, win32::MultiTexts(node.hardwareIds), win32::MultiTexts(node.compatibleIds));
    return 0;
  });
}

BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO handle, PSP_DEVINFO_DATA device) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    if (installFunction != DIF_SELECTBESTCOMPATDRV) return ERROR_CALL_NOT_IMPLEMENTED;
    DeviceMember *member = nullptr;
    if (DWORD error = win32::MemberOf(set, device, member)) return error;
    if (!member->compatibleDriver) return ERROR_NO_COMPAT_DRIVERS;
    // The selection is a copy, so rebuilding the list later does not change it.
    member->selectedDriver = member->compatibleDriver;
    return 0;
  });
}

BOOL WINAPI SetupDiGetSelectedDriverW(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DRVINFO_DATA_V2_W driverInfo) {
  return WithDeviceInfoSet(handle, [&](DeviceInfoSet &set) -> DWORD {
    if (!driverInfo) return ERROR_INVALID_PARAMETER;
    // Both the V1 and V2 sizes are accepted. The date and version exist only in V2, so they are
    // written only for that size.
    if (driverInfo->cbSize != sizeof(SP_DRVINFO_DATA_V2_W) && driverInfo->cbSize != SP_DRVINFO_DATA_V1_W_SIZE)
      return ERROR_INVALID_USER_BUFFER;
    DeviceMember *member = nullptr;
    if (DWORD error = win32::MemberOf(set, device, member)) return error;
    if (!member->selectedDriver) return ERROR_NO_DRIVER_SELECTED;
    driverInfo->DriverType = SPDIT_COMPATDRIVER;
    driverInfo->Reserved = 0;
    CopyText(driverInfo->Description, member->selectedDriver->description);
    CopyText(driverInfo->MfgName, member->selectedDriver->manufacturer);
    CopyText(driverInfo->ProviderName, member->selectedDriver->provider);
    if (driverInfo->cbSize == sizeof(SP_DRVINFO_DATA_V2_W)) {
      driverInfo->DriverDate = {};
      driverInfo->DriverVersion = 0;
    }
    return 0;
  });
}

}  // extern "C"
