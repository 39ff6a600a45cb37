// A Windows service program's frame: one Service object per process (the
// singleton) that installs and uninstalls itself, runs under the service
// control manager, reports its status and writes the event log.
//
// Threads: the control dispatcher runs on the program's main thread inside
// Run and calls OnControl for each control; ServiceMain runs on a thread of
// its own: it makes that thread's message queue first (so that the WM_QUIT
// a STOP posts is never lost), reports START_PENDING, runs OnStart, reports
// RUNNING, pumps messages until WM_QUIT, then reports STOPPED.
#pragma once

#include <windows.h>

#include <mutex>

namespace Plugwatch {

class Service {
 public:
  // Throws std::logic_error("singleton already created?!?") when a Service
  // exists in this process.
  Service();
  virtual ~Service();
  Service(const Service &) = delete;
  Service &operator=(const Service &) = delete;

  static Service *Instance();

  virtual const WCHAR *GetServiceName() const = 0;
  virtual const WCHAR *GetDisplayName() const = 0;
  virtual const WCHAR *GetDescription() const = 0;
  // True when the manager and the service (by GetServiceName) both open.
  virtual bool IsInstalled();
  // 0 (installed now or before), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
  // or ERROR_INVALID_HANDLE, each failure after a message box. The image
  // path is the program's full path in double quotes, so that a folder
  // with spaces is never searched for a shorter program.
  virtual DWORD Install();
  // Stops and deletes the service: 0 (also when it was not installed),
  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT or ERROR_INVALID_HANDLE, each
  // failure after a message box.
  virtual DWORD Uninstall();
  // Runs the control dispatcher until the service stops; outside the
  // service control manager a message box "Error: 0x%08lX" and FALSE.
  virtual BOOL Run();
  virtual BOOL SetState(DWORD state);
  virtual SERVICE_STATUS GetStatus() const;
  virtual void OnStart() {}
  virtual void OnStop() {}
  // STOP: OnStop, then STOP_PENDING and WM_QUIT to the ServiceMain thread.
  virtual void OnControl(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);
  // One event record from the source GetServiceName, its text formatted
  // from `format` and cut at 255 characters; nothing when the source cannot
  // be registered. Texts holding a path or a system message are passed as
  // arguments of "%s", never as the format.
  virtual void LogEvent(WORD type, const WCHAR *format, ...);

 protected:
  void LogEventV(WORD type, const WCHAR *format, va_list arguments);
  SERVICE_STATUS_HANDLE StatusHandle() const { return statusHandle_; }

 private:
  static void WINAPI ServiceMain(DWORD argc, LPWSTR *argv);
  static DWORD WINAPI HandlerEx(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

  SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
  mutable std::mutex statusLock_;
  SERVICE_STATUS status_;
  DWORD mainThreadId_ = 0;
};

}  // namespace Plugwatch
