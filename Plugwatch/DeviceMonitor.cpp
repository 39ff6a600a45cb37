/*
 * Implements the device work. StartUp registers interface notifications and scans the interfaces
 * already present. OnDeviceEvent copies the interface path out of the broadcast record and routes
 * it by class: topology paths go to OnDeviceAttach and OnDeviceDetach, while audio and USB-device
 * arrivals go to the rebinding triggers. attachedPaths_ records the attached paths in upper case,
 * so a scan and a notification of the same device attach it once. The broker's path and command
 * line are built here and handed to LaunchApp.
 */
#include "DeviceMonitor.h"

#include <dbt.h>
#include <ksmedia.h>
#include <usbiodef.h>

#include <cstring>

#include "ConsoleLaunch.h"
#include "DeviceInstances.h"
#include "Plugwatch.h"
#include "PresentInterfaces.h"
#include "ProgramLaunch.h"
#include "RegistryHelpers.h"
#include "SystemServices/IdBytesHex.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/PathFunctions.h"

namespace Plugwatch {

namespace {

using namespace VN::RegistryLayout;

// WTS_SESSION_LOGON: a user logged on to a session.
constexpr DWORD kSessionLogon = 5;

// The device the start-up check and control 128 work on.
constexpr UsbIds kTavra{0x8C3F, 0xC3D7};

std::u16string Upper(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

bool SameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// A failed registration leaves the handle empty, unreported.
HDEVNOTIFY RegisterInterfaceNotification(SERVICE_STATUS_HANDLE status, const GUID &category) {
  // An interface-class filter with an empty name; DEVICE_NOTIFY_SERVICE_HANDLE is used because the
  // recipient is a service status handle.
  DEV_BROADCAST_DEVICEINTERFACE_W filter{sizeof filter, DBT_DEVTYP_DEVICEINTERFACE, 0, category, {}};
  return RegisterDeviceNotificationW(status, &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
}

}  // namespace

Plugwatch &DeviceMonitor::Owner() { return static_cast<Plugwatch &>(*Service::Instance()); }

void DeviceMonitor::StartUp(SERVICE_STATUS_HANDLE status) {
  // Read first because the registrations and scans below depend on whether each list is empty.
  triggers_.ReadCandidateLists();
  topologyNotification_ = RegisterInterfaceNotification(status, KSCATEGORY_TOPOLOGY);
  if (triggers_.HasReplaceCandidates()) audioNotification_ = RegisterInterfaceNotification(status, KSCATEGORY_AUDIO);
  if (triggers_.HasNotBoundCandidates())
    usbDeviceNotification_ = RegisterInterfaceNotification(status, GUID_DEVINTERFACE_USB_DEVICE);
  VN::VariantEx driverName;
  driverName.SetFromWide(u"Tavra");
  VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath), false)
      ->SetValue(VN::StringW(kDriverNameValue), driverName);
  // Scans run after the registrations, so a device can be seen twice; attachedPaths_ makes the
  // second arrival do nothing.
  EnumeratePresentInterfaces(KSCATEGORY_TOPOLOGY);
  if (triggers_.HasNotBoundCandidates()) EnumeratePresentInterfaces(GUID_DEVINTERFACE_USB_DEVICE);
  // Makes sure instance 1 exists for this device type even before any attach.
  DeviceInstances(DeviceTypeIdOf(kTavra)).CreateFirstInstanceWhenEmpty();
  DWORD session = 0;
  // The audio scan runs only when a console session is active; otherwise the logon session change
  // scans later.
  if (triggers_.HasReplaceCandidates() && GetActiveConsoleSession(Owner(), session))
    EnumeratePresentInterfaces(KSCATEGORY_AUDIO);
}

void DeviceMonitor::OnDeviceEvent(DWORD eventType, LPVOID eventData) {
  const auto *record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(eventData);
  // Size of the record before the name; a shorter record carries no path and is ignored.
  constexpr size_t kHeader = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (!record || record->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE || record->dbcc_size < kHeader) return;
  // The path up to its terminator, within the record's size.
  const size_t units = (record->dbcc_size - kHeader) / sizeof(WCHAR);
  std::u16string path(record->dbcc_name, units);
  path.resize(std::char_traits<char16_t>::length(path.c_str()));
  if (eventType == DBT_DEVICEARRIVAL) OnInterfaceArrival(record->dbcc_classguid, path);
  if (eventType == DBT_DEVICEREMOVECOMPLETE) OnInterfaceRemoval(record->dbcc_classguid, path);
}

void DeviceMonitor::OnSessionChange(DWORD eventType) {
  // A logon rescans audio interfaces so the triggers see the new console session.
  if (eventType == kSessionLogon)
    EnumeratePresentInterfaces(KSCATEGORY_AUDIO);
  else if (eventType < 1 || eventType > 9)
    Owner().LogEvent(EVENTLOG_ERROR_TYPE, u"OnSessionChange: ERROR unrecognized session change event");
}

void DeviceMonitor::UnregisterNotifications() {
  // Each handle is reset to null, so a repeated call unregisters nothing twice.
  for (HDEVNOTIFY *notification : {&topologyNotification_, &audioNotification_, &usbDeviceNotification_}) {
    if (*notification) UnregisterDeviceNotification(*notification);
    *notification = nullptr;
  }
}

void DeviceMonitor::MarkAllInstancesDetached() {
  DeviceInstances(DeviceTypeIdOf(kTavra)).MarkAllDetached();
  // Cleared so that the next arrival of each path attaches again.
  attachedPaths_.clear();
}

void DeviceMonitor::OnInterfaceArrival(const GUID &category, const std::u16string &path) {
  if (SameGuid(category, KSCATEGORY_TOPOLOGY)) OnDeviceAttach(path);
  if (SameGuid(category, KSCATEGORY_AUDIO)) triggers_.OnAudioInterfaceArrival(Owner(), path);
  if (SameGuid(category, GUID_DEVINTERFACE_USB_DEVICE)) triggers_.OnUsbDeviceArrival(Owner(), path);
}

void DeviceMonitor::OnInterfaceRemoval(const GUID &category, const std::u16string &path) {
  if (SameGuid(category, KSCATEGORY_TOPOLOGY)) OnDeviceDetach(path);
}

void DeviceMonitor::EnumeratePresentInterfaces(const GUID &category) {
  // Returning false keeps the enumeration going, so every present interface is handled.
  ForEachPresentInterface(category, [&](const std::u16string &path, HDEVINFO, SP_DEVINFO_DATA &) {
    OnInterfaceArrival(category, path);
    return false;
  });
}

void DeviceMonitor::OnDeviceAttach(const std::u16string &path) {
  // insert's second is false when the upper-cased path is already attached, and that arrival is
  // dropped before any registry work.
  if (!NamesPackageControlFilter(path) || !attachedPaths_.insert(Upper(path)).second) return;
  const IdBytes deviceType = DeviceTypeIdOf(ParseVidPidFromPath(path));
  DeviceInstances instances(deviceType);
  instances.WriteHardwareName();
  const std::optional<IdBytes> instance = instances.Attach(path);
  // The path stays in attachedPaths_, so further arrivals of it are ignored until its removal.
  if (!instance) {
    Owner().LogEvent(EVENTLOG_ERROR_TYPE, u"No instance number left (255 instance keys); device not attached: %s",
                     path.c_str());
    return;
  }
  const VN::StringW deviceIdText = MakeDeviceIdText(deviceType, *instance);
  const std::u16string broker = BrokerPath();
  // The instance stays attached even though no broker starts.
  if (!VN::FileExists(VN::StringW(broker.c_str()))) {
    Owner().LogInfo(u"Brokerd does not exist (%s)", broker.c_str());
    return;
  }
  // Example: broker C:\x\Brokerd.exe and id text T give "C:\x\Brokerd.exe" DeviceID="T", with both
  // parts in quotes.
  const std::u16string commandLine = u"\"" + broker + u"\" DeviceID=\"" + deviceIdText.GetChars() + u"\"";
  LaunchApp(Owner(), broker.c_str(), commandLine.c_str());
}

void DeviceMonitor::OnDeviceDetach(const std::u16string &path) {
  if (!NamesPackageControlFilter(path)) return;
  // Erased before the registry update, so the next arrival attaches again even when Detach finds
  // no instance.
  attachedPaths_.erase(Upper(path));
  if (!DeviceInstances(DeviceTypeIdOf(ParseVidPidFromPath(path))).Detach(path))
    OutputDebugStringW(u"Device Removal Error - DevicePath not Found!!\n");
}

std::u16string DeviceMonitor::BrokerPath() const {
  VN::StringW configured;
  // The configured path is used only when it was read (result 0) and the file exists.
  if (GetAppPathFromRegistry(false, VN::StringW(kBrokerdValue), configured) == 0 && VN::FileExists(configured))
    return configured.GetChars();
  WCHAR own[MAX_PATH] = {};
  // GetModuleFileNameW returns the length it wrote, which sizes the string; 0 on failure gives an
  // empty string.
  std::u16string folder(own, GetModuleFileNameW(nullptr, own, MAX_PATH));
  // Cuts at the last backslash; when there is none, the result is just "\Brokerd.exe".
  folder.resize(folder.find_last_of(u'\\') == std::u16string::npos ? 0 : folder.find_last_of(u'\\'));
  return folder + u"\\Brokerd.exe";
}

}  // namespace Plugwatch
