// RegNotifyChangeKeyValue: an asynchronous one-shot watch kept by the
// daemon, which signals the event on the next matching change by any
// process, when the key handle closes, or when the registering thread ends
// (unless the watch is thread-agnostic). IsWow64Process reads the declared
// bitness the daemon knows for the process.
#include <winreg.h>
#include <wow64apiset.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <processthreadsapi.h>

#include <unistd.h>

#include <platform/FaultPlan.h>

#include "MachineLink.h"
#include "RegistryCall.h"
#include "Threads.h"

using namespace win32;
using machine::Op;

namespace {

// Tells the daemon when a thread that registered a watch ends. The main
// thread ends with its process, whose rundown ends every watch.
struct WatchingThread {
  DWORD id = 0;
  ~WatchingThread() {
    if (id == 0 || id == static_cast<DWORD>(getpid())) return;
    MachineRequest request;
    request.Start<machine::RegThreadEndedRequest>(Op::RegThreadEnded).thread = id;
    request.Send();
  }
};
thread_local WatchingThread watchingThread;

}  // namespace

extern "C" {

LSTATUS WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous) {
  if (!asynchronous) {
    Trace("RegNotifyChangeKeyValue", "synchronous waits are not implemented");
    return ERROR_CALL_NOT_IMPLEMENTED;
  }
  if (!event) return ERROR_INVALID_PARAMETER;
  if (IsPredefinedKey(key)) {
    Trace("RegNotifyChangeKeyValue", "watching a predefined root is not implemented");
    return ERROR_CALL_NOT_IMPLEMENTED;
  }
  if (!key) return ERROR_INVALID_HANDLE;
  MachineRequest request;
  auto &body = request.Start<machine::RegNotifyRequest>(Op::RegNotify);
  body.key = reinterpret_cast<uint64_t>(key);
  body.event = reinterpret_cast<uint64_t>(event);
  body.filter = filter;
  body.subtree = watchSubtree ? 1 : 0;
  body.thread = GetCurrentThreadId();
  watchingThread.id = body.thread;
  return request.Send();
}

BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64Process) {
  if (!wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DWORD fault = win32::PlannedFault("IsWow64Process")) {
    SetLastError(fault);
    return FALSE;
  }
  MachineRequest request;
  request.Start<machine::HandleRequest>(Op::ProcessBitness).handle =
      process == kCurrentProcessHandle ? 0 : reinterpret_cast<uint64_t>(process);
  LONG error = request.Send();
  if (error == 0 && request.reply().size() < sizeof(machine::BitnessReply)) error = ERROR_INVALID_DATA;
  if (error != 0) {
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
  }
  *wow64Process = request.Answer<machine::BitnessReply>()->wow64 != 0;
  return TRUE;
}
}
