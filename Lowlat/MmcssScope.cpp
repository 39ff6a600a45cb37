/*
 * Keeps a process-wide count of live scopes: the first loads the two scheduler functions and
 * raises the timer period, and the last frees them and restores it. Enter copies the function
 * pointers under the lock, then calls them outside it.
 */
#include "MmcssScope.h"

#include <avrt.h>
#include <timeapi.h>

#include <mutex>

namespace {

constexpr char kProAudioTask[] = "Pro Audio";
// The class priority the driver has always asked for: 2, which the
// published enumeration names AVRT_PRIORITY_CRITICAL (HIGH is 1).
constexpr AVRT_PRIORITY kSwitchThreadPriority = AVRT_PRIORITY_CRITICAL;

using SetCharacteristics = decltype(&AvSetMmThreadCharacteristicsA);
using SetPriority = decltype(&AvSetMmThreadPriority);

struct Scheduler {
  std::mutex lock;
  int users = 0;
  HMODULE library = nullptr;
  SetCharacteristics setCharacteristics = nullptr;
  SetPriority setPriority = nullptr;
};

// Never destroyed: threads of a module that is being unloaded may still
// end their scopes.
Scheduler &TheScheduler() {
  static Scheduler *scheduler = new Scheduler;
  return *scheduler;
}

}  // namespace

MmcssScope::MmcssScope() {
  Scheduler &s = TheScheduler();
  std::lock_guard guard(s.lock);
  // The load is retried by each constructor while no library is held; a failed load leaves the
  // pointers null, so Enter falls back to the plain thread priority.
  if (!s.library && (s.library = LoadLibraryA("avrt.dll"))) {
    s.setCharacteristics =
        reinterpret_cast<SetCharacteristics>(GetProcAddress(s.library, "AvSetMmThreadCharacteristicsA"));
    s.setPriority = reinterpret_cast<SetPriority>(GetProcAddress(s.library, "AvSetMmThreadPriority"));
  }
  if (s.users++ == 0) timeBeginPeriod(1);
}

MmcssScope::~MmcssScope() {
  Scheduler &s = TheScheduler();
  std::lock_guard guard(s.lock);
  // Only the last scope out frees the library, pairing the single timeBeginPeriod of the first.
  if (--s.users != 0) return;
  if (s.library) FreeLibrary(s.library);
  s.library = nullptr;
  s.setCharacteristics = nullptr;
  s.setPriority = nullptr;
  timeEndPeriod(1);
}

void MmcssScope::Enter() {
  Scheduler &s = TheScheduler();
  SetCharacteristics setCharacteristics = nullptr;
  SetPriority setPriority = nullptr;
  {
    std::lock_guard guard(s.lock);
    setCharacteristics = s.setCharacteristics;
    setPriority = s.setPriority;
  }
  if (setCharacteristics) {
    DWORD taskIndex = 0;
    // With a task but no priority function, Enter still returns here without touching the thread
    // priority.
    if (HANDLE task = setCharacteristics(kProAudioTask, &taskIndex); task && setPriority)
      setPriority(task, kSwitchThreadPriority);
    return;
  }
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}
