/*
 * Binds one device to the driver of a given INF through SetupAPI and newdev.dll.
 * ExecuteDriverReplacement reopens the device in a private list and restricts that list's driver
 * search to the INF. It then lets the class installer pick the best compatible driver and passes
 * list, device and driver to InstallDriverOnDevice. That method loads the library once per object
 * and caches the entry point this Windows needs.
 */
#include "Rebinder.h"

#include <ksmedia.h>

#include "RebinderJobs.h"
#include "RebinderLog.h"

namespace Rebinder {

namespace {

using DiInstallDeviceProc = BOOL(WINAPI *)(HWND, HDEVINFO, PSP_DEVINFO_DATA, PSP_DRVINFO_DATA_V2_W, DWORD, PBOOL);
using InstallSelectedDriverProc = BOOL(WINAPI *)(HWND, HDEVINFO, LPCWSTR, BOOL, PDWORD);

constexpr DWORD kPathUnits = MAX_PATH;

// A step that failed: its error event, then the system's error.
int Failed(int step, const WCHAR *call) {
  // Saved before logging, which can overwrite it, and restored so LogLastError reports the failing
  // call's code.
  const DWORD error = GetLastError();
  LogEvent(EVENTLOG_ERROR_TYPE, u"ExecuteDriverReplacement error (%d) calling %s", step, call);
  SetLastError(error);
  LogLastError();
  return -1;
}

// The list the replacement works in, destroyed at the end either way.
struct OwnedList {
  // INVALID_HANDLE_VALUE on failure; the destructor skips it then.
  HDEVINFO list = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  ~OwnedList() {
    if (list != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(list);
  }
};

}  // namespace

LRebinder::LRebinder(uint32_t vendorId, uint32_t productId, std::u16string infPath)
    : vendorId_(vendorId), productId_(productId), infPath_(std::move(infPath)) {}

LRebinder::~LRebinder() {
  // Freeing the library also ends the cached entry points, which live only as long as the object.
  if (newdev_) FreeLibrary(newdev_);
}

const GUID &LRebinder::InterfaceClass() const { return KSCATEGORY_AUDIO; }

int LRebinder::ExecuteDriverReplacement(HDEVINFO set, SP_DEVINFO_DATA &device) {
  OwnedList owned;
  if (owned.list == INVALID_HANDLE_VALUE) {
    LogLastError();
    return -1;
  }
  HDEVINFO list = owned.list;
  DWORD length = 0;
  // A size query: failing with ERROR_INSUFFICIENT_BUFFER is expected and sets length, terminator
  // included.
  if (!SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &length) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return Failed(1, u"SetupDiGetDeviceInstanceId");
  std::u16string instanceId(length + 1, u'\0');
  if (!SetupDiGetDeviceInstanceIdW(set, &device, instanceId.data(), length + 1, nullptr))
    return Failed(2, u"SetupDiGetDeviceInstanceId");
  // Rewrites device as a member of list, so later steps work in the private list; the caller's
  // copy is rewritten too.
  if (!SetupDiOpenDeviceInfoW(list, instanceId.c_str(), nullptr, 0, &device))
    return Failed(3, u"SetupDiOpenDeviceInfo");
  if (!SetupDiSetSelectedDevice(list, &device)) return Failed(4, u"SetupDiSetSelectedDevice");
  SP_DEVINSTALL_PARAMS_W params{};
  params.cbSize = sizeof params;
  if (!SetupDiGetDeviceInstallParamsW(list, &device, &params)) return Failed(5, u"SetupDiGetDeviceInstallParams");
  // DriverPath holds kPathUnits units with the terminator: a path of 259 characters copies 260
  // units and fits, one of 260 is refused.
  if (infPath_.size() >= kPathUnits) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return Failed(6, u"_tcscpy_s");
  }
  std::char_traits<char16_t>::copy(params.DriverPath, infPath_.c_str(), infPath_.size() + 1);
  // DI_ENUMSINGLEINF makes DriverPath one INF rather than a folder, so the compatible list built
  // next holds only its drivers; DI_NOFILECOPY skips copying files.
  params.Flags |= DI_ENUMSINGLEINF | DI_NOFILECOPY;
  if (!SetupDiSetDeviceInstallParamsW(list, &device, &params)) return Failed(7, u"SetupDiSetDeviceInstallParams");
  if (!SetupDiBuildDriverInfoList(list, &device, SPDIT_COMPATDRIVER)) return Failed(8, u"SetupDiBuildDriverInfoList");
  // Records the best compatible entry as the selected driver read next.
  if (!SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, list, &device))
    return Failed(9, u"SetupDiCallClassInstaller");
  SP_DRVINFO_DATA_V2_W driver{};
  driver.cbSize = sizeof driver;
  if (!SetupDiGetSelectedDriverW(list, &device, &driver)) return Failed(10, u"SetupDiGetSelectedDriver");
  return InstallDriverOnDevice(list, device, driver);
}

bool LRebinder::LoadNewDev() {
  if (newdev_) return true;
  WCHAR folder[kPathUnits + 1] = {};
  // Returns 0 on failure, or the size needed when the buffer is too small, hence both tests.
  const UINT length = GetSystemDirectoryW(folder, kPathUnits);
  if (length == 0 || length > kPathUnits) {
    LogEvent(EVENTLOG_ERROR_TYPE, u"Couldn't get system directory");
    return false;
  }
  newdev_ = LoadLibraryW((std::u16string(folder, length) + u"\\newdev.dll").c_str());
  if (!newdev_) LogEvent(EVENTLOG_ERROR_TYPE, u"Couldn't load newdev library");
  return newdev_ != nullptr;
}

int LRebinder::InstallDriverOnDevice(HDEVINFO list, SP_DEVINFO_DATA &device, SP_DRVINFO_DATA_V2_W &driver) {
  if (!LoadNewDev()) return -1;
  BOOL installed = FALSE;
  const WCHAR *succeeded = nullptr;
  if (IsVistaOrLater()) {
    if (!diInstallDevice_) diInstallDevice_ = GetProcAddress(newdev_, "DiInstallDevice");
    if (!diInstallDevice_) {
      LogEvent(EVENTLOG_ERROR_TYPE, u"Couldn't get DiInstallDevice proc");
      return -1;
    }
    BOOL reboot = FALSE;
    installed = reinterpret_cast<DiInstallDeviceProc>(diInstallDevice_)(nullptr, list, &device, &driver, 0, &reboot);
    succeeded = u"DiInstallDevice succeeded";
  } else {
    if (!installSelectedDriver_) installSelectedDriver_ = GetProcAddress(newdev_, "InstallSelectedDriver");
    if (!installSelectedDriver_) {
      LogEvent(EVENTLOG_ERROR_TYPE, u"Couldn't get InstallSelectedDriver proc");
      return -1;
    }
    DWORD reboot = 0;
    // InstallSelectedDriver takes no device: it uses the one SetupDiSetSelectedDevice chose in the
    // list.
    installed =
        reinterpret_cast<InstallSelectedDriverProc>(installSelectedDriver_)(nullptr, list, nullptr, TRUE, &reboot);
    succeeded = u"InstallSelectedDriver succeeded";
  }
  if (!installed) {
    LogLastError();
    return -1;
  }
  LogEvent(EVENTLOG_INFORMATION_TYPE, u"%s", succeeded);
  return 0;
}

}  // namespace Rebinder
