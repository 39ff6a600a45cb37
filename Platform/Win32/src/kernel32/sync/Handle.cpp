// CloseHandle: the daemon drops the handle; the object goes with its last
// reference, and its name with it. DuplicateHandle: a new handle to the same
// object, in this or another process.
#include <handleapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include "DeviceRingClient.h"
#include "DiskFile.h"
#include "MachineLink.h"
#include "Threads.h"

using namespace win32;

namespace {

// The daemon's name for a process handle: the pseudo handle is the caller.
uint64_t ProcessValue(HANDLE process) {
  // Any other handle is passed to the daemon as its raw numeric value.
  return process == kCurrentProcessHandle ? machine::kCallerProcess : reinterpret_cast<uint64_t>(process);
}

}  // namespace

extern "C" {

BOOL WINAPI CloseHandle(HANDLE object) {
  // Pseudo handles are not entries in the handle table, so closing one succeeds without asking the
  // daemon.
  if (object == kCurrentProcessHandle || object == kCurrentThreadHandle) return TRUE;
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Disk files are closed locally and never reach the daemon.
  if (CloseDiskFile(object)) return TRUE;
  RetireDeviceRing(object);
  machine::HandleRequest request{machine::HeaderFor<machine::HandleRequest>(machine::Op::CloseHandle),
                                 reinterpret_cast<uint64_t>(object)};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  // If the call itself fails, the local records stay untouched. Once the daemon has answered, the
  // handle is forgotten locally even when it reports an error.
  if (!MachineLink::Get().Call(&request, sizeof(request), reply, &error)) return FALSE;
  MachineLink::Get().Forget(object);
  ForgetThreadHandle(object);
  ForgetDeviceRing(object);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                            DWORD desiredAccess, BOOL inheritHandle, DWORD options) {
  if (source == kCurrentThreadHandle)
    return NotImplemented("DuplicateHandle", "a real handle for the current thread's pseudo handle");
  // A null target needs no target process, and 0 is sent in its place.
  if (!sourceProcess || !source || (target && !targetProcess)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  machine::DuplicateHandleRequest request{
      machine::HeaderFor<machine::DuplicateHandleRequest>(machine::Op::DuplicateHandle),
      ProcessValue(sourceProcess),
      ProcessValue(source),
      target ? ProcessValue(targetProcess) : 0,
      desiredAccess,
      options & (DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS),
      inheritHandle ? uint32_t{machine::kInherit} : 0u,
      0};
  std::vector<uint8_t> reply;
  uint32_t error = 0;
  if (!MachineLink::Get().Call(&request, sizeof(request), reply, &error)) return FALSE;
  // When the daemon closed a source handle of this process, its local records are dropped. This
  // happens before the error check. The current-process pseudo handle is left alone here.
  bool closedHere =
      sourceProcess == kCurrentProcessHandle && (options & DUPLICATE_CLOSE_SOURCE) && source != kCurrentProcessHandle;
  if (closedHere) {
    MachineLink::Get().Forget(source);
    ForgetThreadHandle(source);
  }
  // A reply too short to hold an ObjectReply is reported as an invalid handle.
  if (error == 0 && reply.size() < sizeof(machine::ObjectReply)) error = ERROR_INVALID_HANDLE;
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  const auto &answer = *reinterpret_cast<const machine::ObjectReply *>(reply.data());
  if (!target) return TRUE;
  *target = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(answer.handle));
  // Only a handle that lands in this process is remembered, with its type, slot and access, so
  // that later lookups can resolve it without the daemon.
  if (targetProcess == kCurrentProcessHandle)
    MachineLink::Get().Remember(*target, static_cast<machine::ObjectType>(answer.type), answer.slot, answer.access);
  return TRUE;
}
}
