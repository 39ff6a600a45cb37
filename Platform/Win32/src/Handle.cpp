// CloseHandle: the daemon drops the handle; the object goes with its last
// reference, and its name with it.
#include <handleapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include "MachineLink.h"
#include "Threads.h"

using namespace win32;

extern "C" {

// Pseudo-handles for the current process and thread are accepted and nothing is sent.
BOOL WINAPI CloseHandle(HANDLE object) {
  if (object == kCurrentProcessHandle || object == kCurrentThreadHandle) return TRUE;
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  machine::HandleRequest request{machine::HeaderFor<machine::HandleRequest>(machine::Op::CloseHandle),
                                 reinterpret_cast<uint64_t>(object)};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof(request), reply, &error)) return FALSE;
  // Once the daemon has answered, local records are dropped even if it reported an error; a failed
  // Call leaves them in place.
  MachineLink::Get().Forget(object);
  ForgetThreadHandle(object);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD) {
  return NotImplemented("DuplicateHandle", "not implemented");
}
}
