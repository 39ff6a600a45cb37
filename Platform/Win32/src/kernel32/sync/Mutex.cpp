// Mutexes: recursive, owned by a thread, abandoned when the owner ends.
#include <synchapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include "Dispatcher.h"
#include "NamedObjects.h"

#include "TsanAnnotations.h"

using namespace win32;
using machine::ObjectType;

extern "C" {

// The creator owns the mutex only when initialOwner is set, and that request travels to the daemon
// as kInitialOwner in the create flags.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  return CreateNamedObject(ObjectType::Mutex, initialOwner ? uint32_t{machine::kInitialOwner} : 0u, attributes, name);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
  // The widened text lives here until CreateMutexW returns, and a null name is passed on as null
  // rather than as the widened text.
  std::u16string wide = WidenName(name);
  return CreateMutexW(attributes, initialOwner, name ? wide.c_str() : nullptr);
}

HANDLE WINAPI OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name) {
  return OpenNamedObject(ObjectType::Mutex, access, inheritHandle, name);
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  HandleTarget target;
  if (!MachineLink::Get().ResolveFor(mutex, ObjectType::Mutex, MUTEX_MODIFY_STATE, target)) return FALSE;
  machine::DispatcherSlot *slot = target.slot;
  // The slot's word holds the owning thread's id; any other thread gets ERROR_NOT_OWNER and the
  // count is left as it was.
  if (slot->word.load() != CurrentThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // value counts recursive acquisitions, and fetch_sub returns the old count: 3 becomes 2 and the
  // mutex stays held, and only the release that takes it from 1 to 0 goes on.
  if (slot->value.fetch_sub(1) > 1) return TRUE;
  // On the last release the ownership note is dropped before Signal is raised on the slot.
  NoteMutexReleased(slot);
  Signal(slot, 0);
  return TRUE;
}
}
