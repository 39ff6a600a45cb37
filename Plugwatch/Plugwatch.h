// The device monitor service: the Service frame with its names, the
// settings restore at every start, and the dispatch of controls to the
// device work. The device work is serialised: one lock around everything
// OnStart does after the restore and around every control that reaches
// device work (device events, session changes, control 128, the stop), so
// that a device arriving during the start-up scan is handled after it. The
// lock is never held while the service control manager is waited for.
//
// From the moment the stop begins (OnStop takes the lock), device events and
// session changes reach no device work, and start-up steps not yet begun are
// skipped: the service reports STOPPED only later, from its main thread, and
// controls queued behind the stop would otherwise attach a device to an
// instance the stop detached and start a broker or the rebinding tool.
#pragma once

#include <memory>
#include <mutex>

#include "DeviceWork.h"
#include "Service.h"

namespace Plugwatch {

// The user control that marks every instance detached (sent by the setup
// before it runs the installer).
constexpr DWORD SERVICE_CONTROL_DETACH_ALL = 128;

class Plugwatch : public Service {
 public:
  explicit Plugwatch(std::unique_ptr<DeviceWork> work);

  const WCHAR *GetServiceName() const override { return u"Tavra Plugwatch"; }
  const WCHAR *GetDisplayName() const override { return u"Tavra Audio Device Monitor"; }
  const WCHAR *GetDescription() const override {
    return u"Manages device settings and hot plugging for Zarn Tavra devices.";
  }

  // RestoreSettingsBackup, then the device work's start-up steps. A failure
  // is logged, never reported to the service control manager.
  void OnStart() override;
  // Unregisters the device notifications, then marks every instance
  // detached; from then on no control reaches the device work.
  void OnStop() override;
  // 11, 14 and 128 reach the device work; 1 and 4 do nothing here (the
  // base handles STOP); any other code logs the error "Bad service
  // request". Then the base's handling.
  void OnControl(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) override;

  // LogEvent as information.
  void LogInfo(const WCHAR *format, ...);
  // Logs as information `text`, ", Error: 0x%08X - " and the system text
  // of GetLastError's code.
  void LogLastError(const WCHAR *text);

  // Windows Vista or later (major version 6 or more), read at construction.
  bool IsVistaOrLater() const { return vistaOrLater_; }

 private:
  std::unique_ptr<DeviceWork> work_;
  std::mutex deviceLock_;
  // Set by OnStop; guarded by deviceLock_.
  bool stopping_ = false;
  bool vistaOrLater_ = false;
};

}  // namespace Plugwatch
