// Kernel timers on the timeline. A periodic timer re-arms from its previous
// due time, so it keeps its period however late a frame was processed.
#include <algorithm>
#include <memory>

#include "Dispatcher.h"
#include "Runtime.h"

using namespace Kernel;

namespace {

// The timeline id of an inserted timer lives in its list entry.
Timeline::Id EntryOf(PKTIMER timer) { return reinterpret_cast<uintptr_t>(timer->TimerListEntry.Flink); }
// An id of 0 marks a timer that is not armed; Disarm and Expire write it.
void SetEntry(PKTIMER timer, Timeline::Id id) { timer->TimerListEntry.Flink = reinterpret_cast<PLIST_ENTRY>(id); }

void Disarm(Runtime &runtime, PKTIMER timer) {
  // The id is both cancelled on the timeline and erased from the armed map, so an expiry already
  // under way finds no entry and does nothing.
  runtime.GetTimeline().Cancel(EntryOf(timer));
  runtime.Armed().erase(EntryOf(timer));
  SetEntry(timer, 0);
  timer->Header.Inserted = 0;
}

void Expire(Runtime &runtime, Timeline::Id id);

void Arm(Runtime &runtime, PKTIMER timer, LONGLONG due) {
  // The id exists only once Schedule returns, so the callback reads it from a shared cell filled
  // in afterwards; the lambda's copy keeps the cell alive.
  auto cell = std::make_shared<Timeline::Id>();
  *cell = runtime.Schedule(due, TimelineKind::KernelTimer, [&runtime, cell] { Expire(runtime, *cell); });
  runtime.Armed().emplace(*cell, timer);
  timer->DueTime.QuadPart = static_cast<ULONGLONG>(due);
  SetEntry(timer, *cell);
  timer->Header.Inserted = 1;
}

void Expire(Runtime &runtime, Timeline::Id id) {
  // Expiry takes the scheduler lock that KeSetTimerEx and KeCancelTimer hold, so it cannot
  // interleave with a re-set or cancel.
  std::lock_guard guard(runtime.Sched().Lock());
  auto found = runtime.Armed().find(id);
  // A timer cancelled or re-set since this expiry was scheduled is no longer under this id, and
  // the stale expiry is dropped.
  if (found == runtime.Armed().end()) return;
  auto *timer = static_cast<PKTIMER>(found->second);
  runtime.Armed().erase(found);
  SetEntry(timer, 0);
  timer->Header.Inserted = 0;
  timer->Header.SignalState = 1;
  SatisfyWaiters(runtime, &timer->Header);
  LONGLONG due = static_cast<LONGLONG>(timer->DueTime.QuadPart);
  // Re-arming starts from the previous due time. With a 10 ms period and a due time of 100 ms, the
  // next due time is 110 ms even if this expiry ran at 105 ms.
  if (timer->Period > 0) Arm(runtime, timer, due + timer->Period * TimeUnitsPerMillisecond);
  // The DPC receives the due time split into its low and high 32 bits as its two system arguments.
  if (timer->Dpc != nullptr)
    runtime.Dpcs().Insert(timer->Dpc, reinterpret_cast<PVOID>(due & 0xFFFFFFFF), reinterpret_cast<PVOID>(due >> 32));
}

}  // namespace

extern "C" {

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
  InitializeHeader(&timer->Header, TimerHeaderType(type), 0);
  timer->DueTime.QuadPart = 0;
  timer->TimerListEntry = {};
  timer->Dpc = nullptr;
  timer->Processor = 0;
  timer->Period = 0;
}

void KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG periodMs, PKDPC dpc) {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  BOOLEAN wasInserted = timer->Header.Inserted;
  if (wasInserted) Disarm(runtime, timer);
  timer->Header.SignalState = 0;
  timer->Dpc = dpc;
  // A negative period is treated as zero, a one-shot timer.
  timer->Period = periodMs < 0 ? 0 : periodMs;
  LONGLONG due = runtime.DueToInterruptTime(dueTime.QuadPart);
  // A due time already in the past is clamped to the clock's current time instead of being
  // scheduled before it.
  Arm(runtime, timer, std::max(due, runtime.GetClock().Now()));
  // The result tells whether an earlier setting was replaced, not whether this one succeeded.
  return wasInserted;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) { return KeSetTimerEx(timer, dueTime, 0, dpc); }

BOOLEAN KeCancelTimer(PKTIMER timer) {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  if (!timer->Header.Inserted) return FALSE;
  Disarm(runtime, timer);
  return TRUE;
}

BOOLEAN KeReadStateTimer(PKTIMER timer) {
  std::lock_guard guard(Runtime::Get().Sched().Lock());
  return timer->Header.SignalState != 0;
}

}  // extern "C"
