/*
 * Turns each expiry of a periodic kernel timer into a work item. The DPC counts the tick and
 * queues OnTick with OnTickDone as its finisher, and OnTickDone counts it back. The count drives
 * idle_, which the destructor waits on. The armed flag, checked again at PASSIVE_LEVEL, keeps a
 * tick queued before Stop from calling back.
 */
#include "PassiveTimer.h"

#include "DeferredWork.h"
#include "PoolTags.h"

PassiveTimer::PassiveTimer(DeviceRef *device, ULONG periodMs, Callback callback, PVOID context)
    : timer_{},
      dpc_{},
      device_(device),
      armed_(false),
      period_(periodMs),
      callback_(callback),
      context_(context),
      ticksInFlight_(0),
      idle_{} {
  KeInitializeDpc(&dpc_, &PassiveTimer::OnDpc, this);
  KeInitializeTimer(&timer_);
  KeInitializeEvent(&idle_, NotificationEvent, TRUE);
}

// Queued ticks keep a pointer to the timer, so it waits for them (it must not
// be destroyed from its own callback).
PassiveTimer::~PassiveTimer() {
  Stop();
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) return;
  // Flushing first makes every queued DPC count its tick before the event is waited on.
  KeFlushQueuedDpcs();
  KeWaitForSingleObject(&idle_, Executive, KernelMode, FALSE, nullptr);
}

void PassiveTimer::SetCallback(Callback callback, PVOID context) {
  callback_ = callback;
  context_ = context;
}

BOOLEAN PassiveTimer::Start(ULONG periodMs) {
  if (periodMs != 0) period_ = periodMs;
  if (!IsArmed()) {
    if (!device_->AcquireRemoveLock()) return FALSE;
    __atomic_store_n(&armed_, true, __ATOMIC_RELEASE);
  }
  LARGE_INTEGER due;
  // A relative due time in 100 ns units: 750 ms becomes -7,500,000, and the same millisecond value
  // is the period.
  due.QuadPart = -static_cast<LONGLONG>(period_) * 10'000;
  return KeSetTimerEx(&timer_, due, static_cast<LONG>(period_), &dpc_);
}

void PassiveTimer::Stop() {
  if (!IsArmed()) return;
  __atomic_store_n(&armed_, false, __ATOMIC_RELEASE);
  KeCancelTimer(&timer_);
  device_->ReleaseRemoveLock();
}

void PassiveTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto *self = static_cast<PassiveTimer *>(context);
  if (!self->device_->IsStarted()) return;
  // The first tick in flight makes the destructor's wait block until the count returns to zero.
  if (InterlockedIncrement(&self->ticksInFlight_) == 1) KeClearEvent(&self->idle_);
  // A tick that could not be queued is counted back at once, since no work item will call
  // OnTickDone for it.
  if (!DeferredWork::Queue(self->device_, &PassiveTimer::OnTick, self, PassiveTimerWorkTag, &PassiveTimer::OnTickDone))
    OnTickDone(self);
}

// A tick that runs after Stop does not call back.
void PassiveTimer::OnTick(PVOID context) {
  auto *self = static_cast<PassiveTimer *>(context);
  if (self->IsArmed()) self->callback_(self->context_);
}

void PassiveTimer::OnTickDone(PVOID context) {
  auto *self = static_cast<PassiveTimer *>(context);
  if (InterlockedDecrement(&self->ticksInFlight_) == 0) KeSetEvent(&self->idle_, 0, FALSE);
}
