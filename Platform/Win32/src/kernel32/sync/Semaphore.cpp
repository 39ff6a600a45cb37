// Semaphores: the arena word is the count, the slot's value the maximum.
// A wait takes one by compare-and-swap; a release adds and wakes.
#include <synchapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <machine/Futex.h>

#include "Dispatcher.h"
#include "NamedObjects.h"
#include "TsanAnnotations.h"

using namespace win32;
using machine::ObjectType;

extern "C" {

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                               LPCWSTR name) {
  // These checks run before any request is sent: an initial count of 3 with a maximum of 2 fails
  // here.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamedObject(ObjectType::Semaphore, 0, attributes, name, static_cast<uint32_t>(initialCount),
                           static_cast<uint32_t>(maximumCount));
}

HANDLE WINAPI OpenSemaphoreW(DWORD access, BOOL inheritHandle, LPCWSTR name) {
  return OpenNamedObject(ObjectType::Semaphore, access, inheritHandle, name);
}

// A release past the maximum changes nothing: ERROR_TOO_MANY_POSTS.
BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  HandleTarget target;
  // The handle is resolved before releaseCount is checked, so a bad handle reports its own error
  // first.
  if (!MachineLink::Get().ResolveFor(semaphore, ObjectType::Semaphore, SEMAPHORE_MODIFY_STATE, target)) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  machine::DispatcherSlot *slot = target.slot;
  // The maximum is read once, and count is refreshed by compare_exchange_weak each time the
  // exchange fails.
  const uint32_t maximum = slot->value.load();
  uint32_t count = slot->word.load();
  TSAN_HAPPENS_BEFORE(slot);
  do {
    // The test compares against the headroom, maximum - count, so the sum cannot overflow: with a
    // maximum of 5 and a count of 4, a release of 2 exceeds the headroom of 1 and nothing changes.
    if (static_cast<uint32_t>(releaseCount) > maximum - count) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
  } while (!slot->word.compare_exchange_weak(count, count + static_cast<uint32_t>(releaseCount)));
  // count now holds the value that the successful exchange replaced.
  if (previousCount != nullptr) *previousCount = static_cast<LONG>(count);
  // Every sleeper is woken because a release of n can satisfy up to n waits; with no waiters the
  // futex call is skipped.
  if (slot->waiters.load() != 0) machine::FutexWakeAll(&slot->word);
  return TRUE;
}
}
