/*
 * Carries out the tool's three jobs, chosen by RebinderMain from the parsed line. ReplaceDriver
 * searches the present audio interfaces for a device whose first hardware id carries the requested
 * USB ids, and hands the first one to LRebinder. UpdateDriver, holding a machine-wide mutex, binds
 * a device only while its id is listed in the registry, then deletes that value.
 * ReenumeratePhantomDevices acts only before Windows 7.
 */
#include "RebinderJobs.h"

#include <cfgmgr32.h>
#include <newdev.h>

#include <algorithm>
#include <vector>

#include "RebinderCommandLine.h"
#include "RebinderLog.h"
#include "SystemServices/RegistryLayout.h"

namespace Rebinder {

namespace {

bool QueryVersion(OSVERSIONINFOW &version) {
  version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExW(&version);
}

// The device's first hardware id; "" (after logging the error) when the
// property can't be read.
std::u16string FirstHardwareId(HDEVINFO set, SP_DEVINFO_DATA &device) {
  DWORD size = 0;
  // Size query only; its expected failure is not checked, and size stays 0 when no size is
  // reported.
  SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, nullptr, nullptr, 0, &size);
  // The zero-filled extra character ends the text; the property is a list of strings, read up to
  // the first one's end.
  std::vector<BYTE> buffer(size + sizeof(WCHAR));
  if (size == 0 ||
      !SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, nullptr, buffer.data(), size, nullptr)) {
    LogLastError();
    return {};
  }
  return std::u16string(reinterpret_cast<const char16_t *>(buffer.data()));
}

std::u16string Upper(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// The machine-wide mutex of the update job, owned until the object goes;
// one whose owner ended without releasing it (killed) is owned abandoned.
class UpdateGuard {
 public:
  UpdateGuard() : mutex_(CreateMutexW(nullptr, FALSE, kUpdateGuardName)) {
    // WAIT_ABANDONED also grants ownership, so a run killed while holding the mutex doesn't block
    // later ones forever.
    const DWORD waited = mutex_ ? WaitForSingleObject(mutex_, INFINITE) : WAIT_FAILED;
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~UpdateGuard() {
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  UpdateGuard(const UpdateGuard &) = delete;
  UpdateGuard &operator=(const UpdateGuard &) = delete;

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

}  // namespace

std::optional<VN::UsbIds> ParseVidPid(std::u16string_view hardwareId) {
  const std::u16string upper = Upper(std::u16string(hardwareId));
  // Tested without case: "usb\vid_8c3f&pid_c3d7" passes, "ROOT\KSAUDIO\0000" gives no ids.
  if (upper.find(u"VID_") == std::u16string::npos || upper.find(u"PID_") == std::u16string::npos) return std::nullopt;
  return VN::ParseUsbIds(hardwareId);
}

bool IsVistaOrLater() {
  static bool known = false;
  static bool vistaOrLater = false;
  if (!known) {
    OSVERSIONINFOW version;
    if (!QueryVersion(version)) return false;
    // A failed query isn't remembered and is retried; 6.0 (Vista) gives true, 5.1 false.
    vistaOrLater = version.dwMajorVersion > 5;
    known = true;
  }
  return vistaOrLater;
}

int RebinderMain(std::u16string_view commandLine) {
  const RebinderCommandLine parsed = ParseRebinderCommandLine(commandLine);
  switch (JobOf(parsed)) {
    case RebinderJob::ReenumeratePhantomDevices:
      return ReenumeratePhantomDevices();
    case RebinderJob::UpdateDriver:
      return UpdateDriver(parsed.hardwareId, parsed.infPath);
    case RebinderJob::ReplaceDriver:
      break;
  }
  return ReplaceDriver(parsed.vendorId, parsed.productId, parsed.infPath);
}

int ReplaceDriver(uint32_t vendorId, uint32_t productId, const std::u16string &infPath) {
  // kNoId marks an id missing or unreadable on the command line.
  if (vendorId == kNoId || productId == kNoId || infPath.empty()) {
    LogEvent(EVENTLOG_ERROR_TYPE, u"ReplaceDriver error, vid = 0x%08X, pid = 0x%08X, infPath = %s", vendorId, productId,
             infPath.c_str());
    return -1;
  }
  VN::RCPtr<LRebinder> rebinder(new LRebinder(vendorId, productId, infPath));
  HDEVINFO set =
      SetupDiGetClassDevsW(&rebinder->InterfaceClass(), nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return -1;
  // The set is destroyed after the search, whatever its result.
  const int result = FindAndReplaceDevice(*rebinder, set);
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

int FindAndReplaceDevice(LRebinder &rebinder, HDEVINFO set) {
  SP_DEVICE_INTERFACE_DATA interfaceData{sizeof interfaceData, {}, 0, 0};
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &rebinder.InterfaceClass(), index, &interfaceData);
       ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &size, nullptr);
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    // At least the fixed structure, so writing cbSize is in bounds; cbSize must be that
    // structure's size, not the buffer's.
    std::vector<BYTE> buffer(std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    detail->cbSize = sizeof *detail;
    // An interface whose details can't be read is logged and skipped.
    if (size == 0 || !SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, nullptr, &device)) {
      LogLastError();
      continue;
    }
    const std::optional<VN::UsbIds> ids = ParseVidPid(FirstHardwareId(set, device));
    // The first match is replaced and ends the search; no match gives -1.
    if (ids && ids->vendorId == rebinder.VendorId() && ids->productId == rebinder.ProductId())
      return rebinder.ExecuteDriverReplacement(set, device);
  }
  return -1;
}

int UpdateDriver(const std::u16string &hardwareId, const std::u16string &infPath) {
  if (hardwareId.empty() || infPath.empty()) {
    LogEvent(EVENTLOG_ERROR_TYPE, u"UpdateDriver error, hardwareID or infPath not specified.");
    return -1;
  }
  // One update at a time: the list is read, the device bound and its value
  // deleted under the guard, so a run that started beside another one reads
  // the list after the other's deletion and finds the device done.
  UpdateGuard guard;
  using namespace VN::RegistryLayout;
  auto candidates =
      VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath) + u"\\" + kDriverNotBoundCandidatesKey, true);
  VN::StringArrayW names;
  candidates->GetValueNames(names);
  // A lower-cased id from the command line, "usb\vid_8c3f&pid_c3d7&mi_00", matches the value name
  // "USB\VID_8C3F&PID_C3D7&MI_00".
  const std::u16string listed = Upper(hardwareId);
  bool found = false;
  for (LONG i = 0; i < names.GetCount() && !found; ++i) found = listed == names.GetAt(i)->GetChars();
  if (!found) return 0;
  BOOL reboot = FALSE;
  // INSTALLFLAG_FORCE installs the INF's driver even when the device has a better match.
  if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId.c_str(), infPath.c_str(), INSTALLFLAG_FORCE, &reboot)) {
    LogLastError();
    return -1;
  }
  // The device is bound; a value that stays would start the tool again.
  if (const HRESULT deleted = candidates->DeleteValue(VN::StringW(listed.c_str())); FAILED(deleted)) {
    // The HRESULT is logged as the error code.
    SetLastError(static_cast<DWORD>(deleted));
    LogLastError();
    return -1;
  }
  return 0;
}

int ReenumeratePhantomDevices() {
  OSVERSIONINFOW version;
  // Windows 7 is 6.1, so 5.x and 6.0 count as earlier; a failed query counts as later and returns
  // 0.
  const bool beforeWindows7 = QueryVersion(version) && (version.dwMajorVersion < 6 ||
                                                        (version.dwMajorVersion == 6 && version.dwMinorVersion == 0));
  if (!beforeWindows7) return 0;
  DEVINST root = 0;
  // A null id locates the tree's root; the phantom flag lets a node that is not present be found.
  if (CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_PHANTOM) != CR_SUCCESS) return -1;
  return CM_Reenumerate_DevNode(root, CM_REENUMERATE_SYNCHRONOUS) == CR_SUCCESS ? 0 : -1;
}

}  // namespace Rebinder
