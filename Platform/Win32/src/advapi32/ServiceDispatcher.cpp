// The service side of the service control manager: the control dispatcher
// that a service process's main thread runs, the control handler it calls,
// and the status reports. One service per process (own-process services);
// the names in the dispatcher table and the handler registration need not
// be the installed name, since the manager knows the process it started.
#include <winsvc.h>

#include <errhandlingapi.h>
#include <handleapi.h>
#include <processthreadsapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <mutex>

#include <platform/FaultPlan.h>

#include "ServiceCall.h"

using namespace machine;
using win32::MachineRequest;
using win32::Succeeded;

namespace {

// How long the dispatcher waits, once the service reported STOPPED, for its
// main function to return before it returns itself: the main function's
// last steps (an event log line after the report) are not cut off by the
// process's exit, and a main function that hangs does not hang the exit.
constexpr DWORD kServiceMainGraceMs = 30000;

struct Dispatcher {
  std::mutex lock;
  bool running = false;
  std::u16string name;  // the installed name, the main function's argv[0]
  LPSERVICE_MAIN_FUNCTIONW main = nullptr;
  LPHANDLER_FUNCTION_EX handler = nullptr;
  LPVOID context = nullptr;
};

Dispatcher &TheDispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

// The one status handle: the dispatcher's address.
SERVICE_STATUS_HANDLE StatusHandle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(&TheDispatcher()); }

DWORD WINAPI RunServiceMain(LPVOID) {
  Dispatcher &dispatcher = TheDispatcher();
  LPWSTR argv[] = {dispatcher.name.data(), nullptr};
  dispatcher.main(1, argv);
  return 0;
}

// The handler's answer to one control, NO_ERROR's kin when none is
// registered yet.
DWORD Handle(const ScNextControlReply &control, std::vector<uint8_t> &data) {
  LPHANDLER_FUNCTION_EX handler;
  LPVOID context;
  {
    std::lock_guard guard(TheDispatcher().lock);
    handler = TheDispatcher().handler;
    context = TheDispatcher().context;
  }
  if (!handler) return ERROR_CALL_NOT_IMPLEMENTED;
  return handler(control.control, control.eventType, data.empty() ? nullptr : data.data(), context);
}

}  // namespace

bool win32::IsServiceStatusHandle(HANDLE handle) {
  std::lock_guard guard(TheDispatcher().lock);
  return handle == StatusHandle() && TheDispatcher().running;
}

extern "C" {

// Connects to the manager only in a process the manager started for a
// service (else ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), starts the first
// entry's main function on a thread of its own and calls the handler for
// each control on this thread, until the service reports STOPPED.
BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW *table) {
  if (!table || !table[0].lpServiceProc) return Succeeded(ERROR_INVALID_PARAMETER);
  Dispatcher &dispatcher = TheDispatcher();
  {
    std::lock_guard guard(dispatcher.lock);
    if (dispatcher.running) return Succeeded(ERROR_SERVICE_ALREADY_RUNNING);
  }
  MachineRequest connect;
  connect.Start<EmptyRequest>(Op::ScConnectDispatcher);
  const auto *connected = connect.SendOnThreadChannel() == 0 ? connect.Answer<ScDispatcherReply>() : nullptr;
  if (!connected || connect.reply().size() < sizeof(*connected) + size_t{connected->nameUnits} * 2)
    return Succeeded(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  {
    std::lock_guard guard(dispatcher.lock);
    dispatcher.running = true;
    dispatcher.name.assign(reinterpret_cast<const char16_t *>(connect.reply().data() + sizeof(*connected)),
                           connected->nameUnits);
    dispatcher.main = table[0].lpServiceProc;
  }
  HANDLE mainThread = CreateThread(nullptr, 0, RunServiceMain, nullptr, 0, nullptr);
  DWORD error = mainThread ? 0 : GetLastError();
  std::vector<uint8_t> data;
  bool answered = false;
  DWORD result = 0;
  while (error == 0) {
    MachineRequest next;
    auto &body = next.Start<ScNextControlRequest>(Op::ScNextControl);
    body.answered = answered;
    body.result = result;
    error = next.SendOnThreadChannel();
    const auto *control = next.Answer<ScNextControlReply>();
    if (error != 0 || !control || control->event == static_cast<uint32_t>(ScEvent::End)) break;
    if (next.reply().size() < sizeof(*control) + control->dataBytes) {
      error = ERROR_INVALID_DATA;
      break;
    }
    data.assign(next.reply().begin() + sizeof(*control), next.reply().begin() + sizeof(*control) + control->dataBytes);
    result = Handle(*control, data);
    answered = true;
  }
  if (mainThread) {
    WaitForSingleObject(mainThread, kServiceMainGraceMs);
    CloseHandle(mainThread);
  }
  return Succeeded(error);
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                                           LPVOID context) {
  if (DWORD fault = win32::PlannedFault("RegisterServiceCtrlHandlerExW", serviceName ? serviceName : u"")) {
    SetLastError(fault);
    return nullptr;
  }
  Dispatcher &dispatcher = TheDispatcher();
  std::lock_guard guard(dispatcher.lock);
  DWORD error = !serviceName || !handler ? ERROR_INVALID_PARAMETER : !dispatcher.running ? ERROR_SERVICE_NOT_IN_EXE : 0;
  SetLastError(error);
  if (error) return nullptr;
  dispatcher.handler = handler;
  dispatcher.context = context;
  return StatusHandle();
}

BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  {
    std::lock_guard guard(TheDispatcher().lock);
    if (handle != StatusHandle() || !TheDispatcher().running) return Succeeded(ERROR_INVALID_HANDLE);
  }
  if (!status) return Succeeded(ERROR_INVALID_ADDRESS);
  MachineRequest request;
  request.Start<ScSetStatusRequest>(Op::ScSetStatus).status = {
      status->dwServiceType, status->dwCurrentState, status->dwControlsAccepted, status->dwWin32ExitCode,
      status->dwServiceSpecificExitCode, status->dwCheckPoint, status->dwWaitHint, 0};
  return Succeeded(request.Send());
}

}  // extern "C"
