/*
 * Implements the service's start, stop and control dispatch. deviceLock_ serialises every call
 * into work_. stopping_, set under that lock by OnStop, turns later start-up steps and device or
 * session events into no-ops. LogInfo and LogLastError route through the base's LogEventV.
 */
#include "Plugwatch.h"

#include "SettingsBackup.h"
#include "SystemServices/EventLogText.h"

namespace Plugwatch {

Plugwatch::Plugwatch(std::unique_ptr<DeviceWork> work) : work_(std::move(work)) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // A failed GetVersionExW leaves the flag false.
  vistaOrLater_ = GetVersionExW(&version) && version.dwMajorVersion >= 6;
}

void Plugwatch::OnStart() {
  // The restore runs before the lock is taken; only the device work's start-up is serialised with
  // controls.
  HRESULT restored = RestoreSettingsBackup([this](const VN::StringW &deviceTypeKey) {
    LogEvent(EVENTLOG_ERROR_TYPE, u"Settings of device type %s not restored; kept in the backup",
             deviceTypeKey.GetChars());
  });
  if (FAILED(restored)) LogEvent(EVENTLOG_ERROR_TYPE, u"Settings backup restore failed, Error: 0x%08X", restored);
  std::lock_guard guard(deviceLock_);
  // Skipped when a stop already took the lock first.
  if (!stopping_) work_->StartUp(StatusHandle());
}

void Plugwatch::OnStop() {
  std::lock_guard guard(deviceLock_);
  stopping_ = true;
  work_->UnregisterNotifications();
  work_->MarkAllInstancesDetached();
}

void Plugwatch::OnControl(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_INTERROGATE:
      break;
    case SERVICE_CONTROL_DEVICEEVENT: {
      std::lock_guard guard(deviceLock_);
      if (!stopping_) work_->OnDeviceEvent(eventType, eventData);
      break;
    }
    case SERVICE_CONTROL_SESSIONCHANGE: {
      std::lock_guard guard(deviceLock_);
      if (!stopping_) work_->OnSessionChange(eventType);
      break;
    }
    case SERVICE_CONTROL_DETACH_ALL: {
      std::lock_guard guard(deviceLock_);
      // Control 128 does not check stopping_, so it still detaches every instance after a stop has
      // begun.
      work_->MarkAllInstancesDetached();
      break;
    }
    default:
      LogEvent(EVENTLOG_ERROR_TYPE, u"Bad service request");
  }
  // Every control, including an unknown one, is passed on to the base afterwards.
  Service::OnControl(control, eventType, eventData, context);
}

void Plugwatch::LogInfo(const WCHAR *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogEventV(EVENTLOG_INFORMATION_TYPE, format, arguments);
  va_end(arguments);
}

void Plugwatch::LogLastError(const WCHAR *text) {
  // Read first, before any logging call can change the thread's last error.
  const DWORD error = GetLastError();
  LogInfo(u"%s, Error: 0x%08X - %s", text, error, VN::SystemMessage(error).text);
}

}  // namespace Plugwatch
