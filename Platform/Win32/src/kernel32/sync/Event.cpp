// Events: manual- and auto-reset, named or not.
#include <synchapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include "Dispatcher.h"
#include "NamedObjects.h"

using namespace win32;
using machine::ObjectType;

namespace {

// Setting and resetting need EVENT_MODIFY_STATE.
bool EventSlot(HANDLE event, machine::DispatcherSlot *&slot) {
  // ResolveFor fails when the handle is not an event or lacks EVENT_MODIFY_STATE. The callers then
  // return FALSE.
  HandleTarget target;
  if (!MachineLink::Get().ResolveFor(event, ObjectType::Event, EVENT_MODIFY_STATE, target)) return false;
  slot = target.slot;
  return true;
}

// For example, manualReset TRUE with initialState FALSE gives just kManualReset.
uint32_t EventFlags(BOOL manualReset, BOOL initialState) {
  return (manualReset ? uint32_t{machine::kManualReset} : 0u) | (initialState ? uint32_t{machine::kInitialState} : 0u);
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return CreateNamedObject(ObjectType::Event, EventFlags(manualReset, initialState), attributes, name);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
  // The widened name is passed only when name is non-null. A null name makes an unnamed event.
  std::u16string wide = WidenName(name);
  return CreateNamedObject(ObjectType::Event, EventFlags(manualReset, initialState), attributes,
                           name ? wide.c_str() : nullptr);
}

HANDLE WINAPI OpenEventW(DWORD access, BOOL inheritHandle, LPCWSTR name) {
  return OpenNamedObject(ObjectType::Event, access, inheritHandle, name);
}

BOOL WINAPI SetEvent(HANDLE event) {
  machine::DispatcherSlot *slot;
  if (!EventSlot(event, slot)) return FALSE;
  // Signal wakes every waiter. For an auto-reset event, each waiter's compare-exchange back to 0
  // lets exactly one of them consume the signal.
  Signal(slot, machine::kSignalled);
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  machine::DispatcherSlot *slot;
  if (!EventSlot(event, slot)) return FALSE;
  // No wake is sent here, since no waiter is waiting for the event to become unsignalled.
  slot->word.store(0);
  return TRUE;
}

BOOL WINAPI PulseEvent(HANDLE) {
  Trace("PulseEvent", "not implemented");
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
}
