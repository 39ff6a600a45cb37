/*
 * Implements the service frame: the one-object-per-process guard, install and uninstall through
 * the control manager, and the ServiceMain and control handler that drive the state reports. A
 * process-wide atomic pointer holds the live Service, and the static callbacks reach the object
 * only through it. status_ is shared between the dispatcher thread and the ServiceMain thread and
 * is guarded by statusLock_.
 */
#include "Service.h"

#include <corecrt_wstdio.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "SystemServices/EventLogText.h"

namespace Plugwatch {
namespace {

// Set by the constructor and cleared by the destructor; the static callbacks do nothing while it
// is null.
std::atomic<Service *> g_singleton{nullptr};

// The length in UTF-16 units to which the description is cut before it is handed to the manager.
constexpr DWORD kDescriptionUnits = 260;

// The manager and one service opened together, both closed at the end.
struct ScHandles {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  ~ScHandles() {
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
};

}  // namespace

// The object starts STOPPED, accepting stop and session-change controls, with no exit code.
Service::Service() : status_{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, SERVICE_ACCEPT_STOP |
                                                                          SERVICE_ACCEPT_SESSIONCHANGE,
                             NO_ERROR, 0, 0, 0} {
  Service *none = nullptr;
  // A compare-exchange from null makes a second object throw, even when two are built at the same
  // time on different threads.
  if (!g_singleton.compare_exchange_strong(none, this)) throw std::logic_error("singleton already created?!?");
}

Service::~Service() {
  Service *self = this;
  // The pointer is cleared only when it still names this object, so another object's entry is
  // never wiped.
  g_singleton.compare_exchange_strong(self, nullptr);
}

Service *Service::Instance() { return g_singleton.load(); }

bool Service::IsInstalled() {
  ScHandles handles;
  // Full access to the manager is requested, so a caller without administrator rights gets false
  // even for an installed service.
  handles.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (handles.manager) handles.service = OpenServiceW(handles.manager, GetServiceName(), SERVICE_QUERY_CONFIG);
  return handles.service != nullptr;
}

DWORD Service::Install() {
  // Already installed counts as success, so running "/install" twice returns 0 both times.
  if (IsInstalled()) return NO_ERROR;
  ScHandles handles;
  handles.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!handles.manager) {
    MessageBoxW(nullptr, u"Couldn't open service manager", GetServiceName(), MB_OK);
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  }
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::u16string image = u"\"" + std::u16string(path) + u"\"";
  // No account name: LocalSystem, without a password.
  handles.service = CreateServiceW(handles.manager, GetServiceName(), GetDisplayName(), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                   image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!handles.service) {
    MessageBoxW(nullptr, u"Couldn't create service", GetServiceName(), MB_OK);
    return ERROR_INVALID_HANDLE;
  }
  // The description is cut to 260 units and set best effort; a failure of ChangeServiceConfig2W is
  // ignored.
  std::u16string description = std::u16string(GetDescription()).substr(0, kDescriptionUnits);
  SERVICE_DESCRIPTIONW info{description.data()};
  ChangeServiceConfig2W(handles.service, SERVICE_CONFIG_DESCRIPTION, &info);
  return NO_ERROR;
}

DWORD Service::Uninstall() {
  if (!IsInstalled()) return NO_ERROR;
  ScHandles handles;
  handles.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!handles.manager) {
    MessageBoxW(nullptr, u"Couldn't open service manager", GetServiceName(), MB_OK);
    return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  }
  handles.service = OpenServiceW(handles.manager, GetServiceName(), DELETE | SERVICE_STOP);
  if (!handles.service) {
    MessageBoxW(nullptr, u"Couldn't open service", GetServiceName(), MB_OK);
    return ERROR_INVALID_HANDLE;
  }
  // A service that does not run refuses the stop; it is deleted all the same.
  SERVICE_STATUS status{};
  ControlService(handles.service, SERVICE_CONTROL_STOP, &status);
  if (!DeleteService(handles.service)) {
    MessageBoxW(nullptr, u"Service could not be deleted", GetServiceName(), MB_OK);
    return ERROR_INVALID_HANDLE;
  }
  return NO_ERROR;
}

BOOL Service::Run() {
  std::u16string name = GetServiceName();
  // The dispatcher uses the table's name while it runs; name lives on this frame until
  // StartServiceCtrlDispatcherW returns.
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table)) return TRUE;
  const DWORD error = GetLastError();
  WCHAR text[32] = {};
  // Writing at most 31 units keeps the last of the 32 as the terminator from the zero
  // initialization.
  _snwprintf(text, 31, u"Error: 0x%08lX", error);
  MessageBoxW(nullptr, text, GetServiceName(), MB_OK);
  return FALSE;
}

BOOL Service::SetState(DWORD state) {
  // Held across the report, so that reports reach the manager in the order
  // their states were stored.
  std::lock_guard guard(statusLock_);
  status_.dwCurrentState = state;
  return SetServiceStatus(statusHandle_, &status_);
}

SERVICE_STATUS Service::GetStatus() const {
  std::lock_guard guard(statusLock_);
  return status_;
}

void Service::OnControl(DWORD control, DWORD, LPVOID, LPVOID) {
  // Only STOP is acted on here; session changes are accepted but dropped unless a subclass
  // overrides OnControl.
  if (control != SERVICE_CONTROL_STOP) return;
  // OnStop runs before STOP_PENDING is reported and before WM_QUIT ends the message loop.
  OnStop();
  SetState(SERVICE_STOP_PENDING);
  PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0);
}

void Service::LogEvent(WORD type, const WCHAR *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogEventV(type, format, arguments);
  va_end(arguments);
}

void Service::LogEventV(WORD type, const WCHAR *format, va_list arguments) {
  VN::ReportEventTextV(GetServiceName(), type, format, arguments);
}

void WINAPI Service::ServiceMain(DWORD, LPWSTR *) {
  Service *service = Instance();
  if (!service) return;
  service->statusHandle_ = RegisterServiceCtrlHandlerExW(service->GetServiceName(), HandlerEx, nullptr);
  if (!service->statusHandle_) {
    service->LogEvent(EVENTLOG_ERROR_TYPE, u"Handler not installed");
    return;
  }
  // This thread's queue exists before any control can post WM_QUIT to it:
  // a message posted to a thread without a queue is lost, and a STOP that
  // came between RUNNING and the first GetMessageW would leave the service
  // STOP_PENDING for ever.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // The thread id is stored before RUNNING is reported, so a STOP handled after that posts to this
  // thread.
  service->mainThreadId_ = GetCurrentThreadId();
  {
    std::lock_guard guard(service->statusLock_);
    // These fields are reset before each start so that values left from an earlier run are not
    // reported again.
    service->status_.dwWin32ExitCode = NO_ERROR;
    service->status_.dwCheckPoint = 0;
    service->status_.dwWaitHint = 0;
  }
  service->SetState(SERVICE_START_PENDING);
  service->OnStart();
  service->LogEvent(EVENTLOG_INFORMATION_TYPE, u"Service started");
  service->SetState(SERVICE_RUNNING);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  service->SetState(SERVICE_STOPPED);
  service->LogEvent(EVENTLOG_INFORMATION_TYPE, u"Service stopped");
}

DWORD WINAPI Service::HandlerEx(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
  // Controls that arrive with no live object are still answered with NO_ERROR.
  if (Service *service = Instance()) service->OnControl(control, eventType, eventData, context);
  return NO_ERROR;
}

}  // namespace Plugwatch
