// The controlling side of the service control manager: the database's
// handles, creating and configuring services, starting, controlling and
// querying them. The daemon keeps the handles; an SC_HANDLE is its value.
#include <winsvc.h>

#include <errhandlingapi.h>
#include <winerror.h>

#include <machine/DrivePath.h>
#include <platform/FaultPlan.h>

#include "ServiceCall.h"

using namespace machine;
using win32::MachineRequest;
using win32::Succeeded;

namespace {

uint64_t ValueOf(SC_HANDLE handle) { return reinterpret_cast<uint64_t>(handle); }

SC_HANDLE HandleFrom(MachineRequest &request, DWORD error) {
  const auto *answer = request.Answer<ScHandleReply>();
  if (error == 0 && !answer) error = ERROR_INVALID_DATA;
  SetLastError(error);
  return error == 0 ? reinterpret_cast<SC_HANDLE>(answer->handle) : nullptr;
}

// A request that names one handle and answers nothing.
BOOL OnHandle(Op op, SC_HANDLE handle) {
  if (!handle) return Succeeded(ERROR_INVALID_HANDLE);
  MachineRequest request;
  request.Start<HandleRequest>(op).handle = ValueOf(handle);
  return Succeeded(request.Send());
}

void StoreStatus(const ScStatus &from, LPSERVICE_STATUS to) {
  *to = {from.type, from.state, from.controlsAccepted, from.win32ExitCode, from.specificExitCode, from.checkPoint,
         from.waitHint};
}

}  // namespace

extern "C" {

// Only the local machine, and only the active database.
SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
  if ((machineName && *machineName) || (databaseName && !machine::FileNamesEqual(databaseName, SERVICES_ACTIVE_DATABASEW))) {
    SetLastError(machineName && *machineName ? RPC_S_SERVER_UNAVAILABLE : ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  if (DWORD fault = win32::PlannedFault("OpenSCManagerW")) {
    SetLastError(fault);
    return nullptr;
  }
  MachineRequest request;
  request.Start<ScOpenManagerRequest>(Op::ScOpenManager).access = desiredAccess;
  return HandleFrom(request, request.Send());
}

// The load-order group, tag, dependencies and password are not kept; a tag
// without a group is refused as Windows does.
SC_HANDLE WINAPI CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                                DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                                LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR, LPCWSTR serviceStartName, LPCWSTR) {
  if (!manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!serviceName || !binaryPathName || (tagId && (!loadOrderGroup || !*loadOrderGroup))) {
    SetLastError(!serviceName ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (DWORD fault = win32::PlannedFault("CreateServiceW", serviceName)) {
    SetLastError(fault);
    return nullptr;
  }
  MachineRequest request;
  auto &body = request.Start<ScCreateServiceRequest>(Op::ScCreateService);
  body.manager = ValueOf(manager);
  body.access = desiredAccess;
  body.type = serviceType;
  body.start = startType;
  body.errorControl = errorControl;
  uint32_t name = request.AppendText(serviceName);
  uint32_t display = request.AppendText(displayName ? displayName : u"");
  uint32_t image = request.AppendText(binaryPathName);
  uint32_t account = request.AppendText(serviceStartName ? serviceStartName : u"");
  auto &sent = request.body<ScCreateServiceRequest>();
  sent.nameUnits = name;
  sent.displayUnits = display;
  sent.imageUnits = image;
  sent.accountUnits = account;
  return HandleFrom(request, request.Send());
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  if (!manager || !serviceName) {
    SetLastError(!manager ? ERROR_INVALID_HANDLE : ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (DWORD fault = win32::PlannedFault("OpenServiceW", serviceName)) {
    SetLastError(fault);
    return nullptr;
  }
  MachineRequest request;
  auto &body = request.Start<ScOpenServiceRequest>(Op::ScOpenService);
  body.manager = ValueOf(manager);
  body.access = desiredAccess;
  uint32_t units = request.AppendText(serviceName);
  request.body<ScOpenServiceRequest>().nameUnits = units;
  return HandleFrom(request, request.Send());
}

// The description only; a null text leaves it as it is.
BOOL WINAPI ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPVOID info) {
  if (!service) return Succeeded(ERROR_INVALID_HANDLE);
  if (infoLevel != SERVICE_CONFIG_DESCRIPTION) return Succeeded(ERROR_INVALID_LEVEL);
  if (!info) return Succeeded(ERROR_INVALID_ADDRESS);
  LPCWSTR text = static_cast<SERVICE_DESCRIPTIONW *>(info)->lpDescription;
  if (!text) return Succeeded(0);
  MachineRequest request;
  request.Start<ScTextRequest>(Op::ScSetDescription).handle = ValueOf(service);
  uint32_t units = request.AppendText(text);
  request.body<ScTextRequest>().units = units;
  return Succeeded(request.Send());
}

// The service's main function is given its name alone; arguments are not
// passed on.
BOOL WINAPI StartServiceW(SC_HANDLE service, DWORD, LPCWSTR *) { return OnHandle(Op::ScStartService, service); }

// Waits for the service's handler on this thread's own channel, so that the
// process's other threads (the service's own, when it controls itself) go
// on. The status comes back with the refusals that Windows reports it with.
BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  if (!service) return Succeeded(ERROR_INVALID_HANDLE);
  if (!status) return Succeeded(ERROR_INVALID_ADDRESS);
  MachineRequest request;
  auto &body = request.Start<ScControlRequest>(Op::ScControlService);
  body.handle = ValueOf(service);
  body.control = control;
  DWORD error = request.SendOnThreadChannel();
  if (const auto *answer = request.Answer<ScStatusReply>())
    if (error == 0 || error == ERROR_INVALID_SERVICE_CONTROL || error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL ||
        error == ERROR_SERVICE_NOT_ACTIVE)
      StoreStatus(answer->status, status);
  return Succeeded(error);
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  if (!service) return Succeeded(ERROR_INVALID_HANDLE);
  if (!status) return Succeeded(ERROR_INVALID_ADDRESS);
  MachineRequest request;
  request.Start<HandleRequest>(Op::ScQueryStatus).handle = ValueOf(service);
  DWORD error = request.Send();
  const auto *answer = request.Answer<ScStatusReply>();
  if (error == 0 && !answer) error = ERROR_INVALID_DATA;
  if (error == 0) StoreStatus(answer->status, status);
  return Succeeded(error);
}

BOOL WINAPI DeleteService(SC_HANDLE service) { return OnHandle(Op::ScDeleteService, service); }

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) { return OnHandle(Op::ScCloseHandle, handle); }

}  // extern "C"
