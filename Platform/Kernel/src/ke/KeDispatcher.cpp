// Events, mutexes and waits. All state changes under the scheduler lock; a
// timed wait is an entry on the timeline, so its time-out follows kernel time.
#include "Dispatcher.h"

#include <cstdio>
#include <memory>

#include "Runtime.h"

using namespace Kernel;

namespace {

// Type codes that Acquire and IsSignalled switch on. Notification types are left signalled when a
// wait is satisfied.
enum : UCHAR {
  EventNotificationObject = 0,
  EventSynchronizationObject = 1,
  MutantObject = 2,
  TimerNotificationObject = 8,
  TimerSynchronizationObject = 9,
};

// Lives on the waiting thread's stack in WaitOn and is linked into the object's wait list. A
// timeout of 0 means no time-out is armed.
struct WaitBlock {
  LIST_ENTRY link;
  _KTHREAD *thread;
  DISPATCHER_HEADER *object;
  Timeline::Id timeout;
};

// A mutex also counts as signalled for its owner, which lets it be acquired recursively.
bool IsSignalled(DISPATCHER_HEADER *header, _KTHREAD &thread) {
  if (header->Type == MutantObject)
    return header->SignalState > 0 || reinterpret_cast<PKMUTEX>(header)->OwnerThread == &thread;
  return header->SignalState > 0;
}

// A mutex's state goes from 1 to 0 on the first acquire and to -1 on a recursive one.
// KeReleaseMutex counts back up and frees the owner at 1.
void Acquire(DISPATCHER_HEADER *header, _KTHREAD &thread) {
  switch (header->Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
      header->SignalState = 0;
      break;
    case MutantObject:
      --header->SignalState;
      reinterpret_cast<PKMUTEX>(header)->OwnerThread = &thread;
      break;
    default:
      break;
  }
}

// Caller holds the scheduler lock. Erasing the Armed entry is what keeps a late time-out action
// from reaching this block after the thread has woken.
void EndWait(Runtime &runtime, WaitBlock &block, NTSTATUS status) {
  if (block.object != nullptr) RemoveEntryList(&block.link);
  if (block.timeout != 0) {
    runtime.GetTimeline().Cancel(block.timeout);
    runtime.Armed().erase(block.timeout);
  }
  runtime.Sched().Wake(*block.thread, status);
}

bool IsUserEvent(PVOID object) { return static_cast<DISPATCHER_HEADER *>(object)->Type == UserEventHeaderType; }

UserObject *UserObjectOf(PVOID object) { return reinterpret_cast<UserEventReference *>(object)->Object; }

}  // namespace

namespace Kernel {

// Waiters are served in FIFO order, stopping at the first one not satisfied. A synchronization
// event resets on its first waiter, so only one wakes, while a notification event wakes all.
void SatisfyWaiters(Runtime &runtime, DISPATCHER_HEADER *header) {
  while (!IsListEmpty(&header->WaitListHead)) {
    auto *block = CONTAINING_RECORD(header->WaitListHead.Flink, WaitBlock, link);
    if (!IsSignalled(header, *block->thread)) return;
    Acquire(header, *block->thread);
    EndWait(runtime, *block, STATUS_SUCCESS);
  }
}

void InitializeHeader(DISPATCHER_HEADER *header, UCHAR type, LONG state) {
  header->Type = type;
  header->Signalling = 0;
  header->Size = 0;
  header->Inserted = 0;
  header->SignalState = state;
  InitializeListHead(&header->WaitListHead);
}

UCHAR TimerHeaderType(TIMER_TYPE type) {
  return type == NotificationTimer ? TimerNotificationObject : TimerSynchronizationObject;
}

// A null header is a pure delay. A zero timeout only polls: it returns STATUS_TIMEOUT for an
// unsignalled object and STATUS_SUCCESS for a delay. The verifier report does not stop the wait.
NTSTATUS WaitOn(DISPATCHER_HEADER *header, PLARGE_INTEGER timeout) {
  Runtime &runtime = Runtime::Get();
  _KTHREAD &self = CurrentThread();
  bool zeroTimeout = timeout != nullptr && timeout->QuadPart == 0;
  if (Verifier::Enabled() && self.irql >= DISPATCH_LEVEL && !zeroTimeout) {
    char text[64];
    std::snprintf(text, sizeof text, "wait on %p at IRQL %u", static_cast<void *>(header), self.irql);
    runtime.GetVerifier().Report(VerifierRule::WaitAtDispatch, text);
  }
  Scheduler::Guard guard(runtime.Sched().Lock());
  if (header != nullptr && IsSignalled(header, self)) {
    Acquire(header, self);
    return STATUS_SUCCESS;
  }
  if (zeroTimeout) return header == nullptr ? STATUS_SUCCESS : STATUS_TIMEOUT;

  WaitBlock block{{}, &self, header, 0};
  if (header != nullptr) InsertTailList(&header->WaitListHead, &block.link);
  if (timeout != nullptr) {
    // The id is filled in before the lock is released, and the action reads
    // it under the lock.
    auto id = std::make_shared<Timeline::Id>();
    *id = runtime.Schedule(runtime.DueToInterruptTime(timeout->QuadPart), TimelineKind::KernelWait, [&runtime, id] {
      std::lock_guard locked(runtime.Sched().Lock());
      // If the object has already ended the wait, the id is no longer in Armed and the action does
      // nothing.
      auto found = runtime.Armed().find(*id);
      if (found != runtime.Armed().end()) EndWait(runtime, *static_cast<WaitBlock *>(found->second), STATUS_TIMEOUT);
    });
    block.timeout = *id;
    runtime.Armed().emplace(*id, &block);
  }
  return runtime.Sched().Park(guard, self);
}

}  // namespace Kernel

extern "C" {

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  InitializeHeader(&event->Header, type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject,
                   state ? 1 : 0);
}

// Returns the state from before the set. User events are forwarded to their user object.
LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
  if (IsUserEvent(event)) return UserObjectOf(event)->Set();
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  LONG previous = event->Header.SignalState;
  event->Header.SignalState = 1;
  SatisfyWaiters(runtime, &event->Header);
  return previous;
}

void KeClearEvent(PRKEVENT event) {
  if (IsUserEvent(event)) {
    UserObjectOf(event)->Clear();
    return;
  }
  std::lock_guard guard(Runtime::Get().Sched().Lock());
  event->Header.SignalState = 0;
}

LONG KeResetEvent(PRKEVENT event) {
  if (IsUserEvent(event)) {
    LONG previous = UserObjectOf(event)->ReadState();
    UserObjectOf(event)->Clear();
    return previous;
  }
  std::lock_guard guard(Runtime::Get().Sched().Lock());
  LONG previous = event->Header.SignalState;
  event->Header.SignalState = 0;
  return previous;
}

LONG KeReadStateEvent(PRKEVENT event) {
  if (IsUserEvent(event)) return UserObjectOf(event)->ReadState();
  std::lock_guard guard(Runtime::Get().Sched().Lock());
  return event->Header.SignalState;
}

// Starts free, with state 1 and no owner.
void KeInitializeMutex(PRKMUTEX mutex, ULONG) {
  InitializeHeader(&mutex->Header, MutantObject, 1);
  mutex->OwnerThread = nullptr;
  mutex->Abandoned = FALSE;
  mutex->ApcDisable = 1;
  InitializeListHead(&mutex->MutantListEntry);
}

// Only the owner may release. Each release undoes one acquire, and waiters are tried only when the
// count returns to 1.
LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN) {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  // Releasing a mutex the thread does not own is bug check 0xD3.
  if (mutex->OwnerThread != &CurrentThread()) KeBugCheckEx(0xD3, reinterpret_cast<ULONG_PTR>(mutex), 0, 0, 0);
  LONG previous = mutex->Header.SignalState;
  if (++mutex->Header.SignalState == 1) {
    mutex->OwnerThread = nullptr;
    SatisfyWaiters(runtime, &mutex->Header);
  }
  return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex) {
  std::lock_guard guard(Runtime::Get().Sched().Lock());
  return mutex->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
  if (IsUserEvent(object)) {
    Runtime::Trace("KeWaitForSingleObject on a user event: not implemented");
    return STATUS_NOT_IMPLEMENTED;
  }
  return WaitOn(static_cast<DISPATCHER_HEADER *>(object), timeout);
}

// A delay has no object, so its expiry is reported as STATUS_SUCCESS.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
  if (interval == nullptr) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = WaitOn(nullptr, interval);
  return status == STATUS_TIMEOUT ? STATUS_SUCCESS : status;
}

void KeStallExecutionProcessor(ULONG) {}

PKTHREAD KeGetCurrentThread() { return &CurrentThread(); }

}  // extern "C"
