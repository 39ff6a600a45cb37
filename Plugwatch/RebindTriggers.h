// The rebinding triggers: a Tavra plugged before the package's driver owns
// it shows up as an audio interface of the USB audio class driver
// ("usbaudio") or as a composite device ("usbccgp") with an interface
// without a driver. Two candidate lists under the driver key (32-bit view;
// value name = a hardware id, value = the INF's full path) name the devices
// to rebind, and the service starts the rebinding tool (RebinderApp, in the
// 64-bit view when the service runs under WOW64) for them:
//   "<tool>" /vid:<decimal> /pid:<decimal> /infpath:"<INF>"
//   "<tool>" /hardwareid:"<id>"  /infpath:"<INF>" /drivernotbound
// Events: the information "Replacing class driver for Vid: 0x%08X Pid:
// 0x%08X using INF <path>\n" before a replacement's start; the error "Error:
// couldn't find rebinder app registry key" when RebinderApp or SoftwarePath
// is missing; the information "Rebinder does not exist (<path>)".
//
// Kept: the command line is built from the lists' text as it stands. The
// lists lie under the driver key, which only administrators and the
// installer write, so whoever could put a quote or "/" into a value name
// could run the tool with any switches anyway.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace Plugwatch {

class Plugwatch;

// An id and its INF path.
struct RebindCandidate {
  std::u16string id;
  std::u16string infPath;
};

class RebindTriggers {
 public:
  // Both lists, value by value in the key's order: the unnamed value and
  // values that cannot be read are skipped. Replace ids are the names
  // lower-cased with every "\" replaced by "#" (as they stand in an
  // interface path); not-bound ids the names lower-cased.
  void ReadCandidateLists();
  bool HasReplaceCandidates() const { return !replace_.empty(); }
  bool HasNotBoundCandidates() const { return !notBound_.empty(); }

  // A KSCATEGORY_AUDIO interface: the first replace id found in the
  // lower-cased path selects the candidate; the path must hold "\global"
  // and the device's service be "usbaudio"; then the tool replaces the
  // class driver.
  void OnAudioInterfaceArrival(Plugwatch &service, const std::u16string &path);
  // A GUID_DEVINTERFACE_USB_DEVICE interface: every not-bound candidate
  // whose id (cut before "&mi_", "\" as "#") the lower-cased path holds,
  // on a device whose service is "usbccgp", starts the tool for its full id.
  void OnUsbDeviceArrival(Plugwatch &service, const std::u16string &path);
  void LaunchRebinderDriverNotBound(Plugwatch &service, const std::u16string &id, const std::u16string &infPath);

 private:
  // The tool's path, or false after its event.
  bool RebinderPath(Plugwatch &service, std::u16string &path);
  // Starts the tool with full rights in the console session.
  void Launch(Plugwatch &service, const std::u16string &path, const std::u16string &commandLine);

  std::vector<RebindCandidate> replace_;
  std::vector<RebindCandidate> notBound_;
};

// The service (SPDRP_SERVICE) of the device whose present interface of the
// class has the path (compared without case): 0, else E_FAIL.
HRESULT GetDeviceServiceName(const GUID &category, const std::u16string &path, std::u16string &name);

}  // namespace Plugwatch
