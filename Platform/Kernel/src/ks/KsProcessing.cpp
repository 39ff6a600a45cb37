// A pin's processing and its reference clock. Process runs at
// DISPATCH_LEVEL under the pin's processing mutex, so never twice at once
// for one pin (a request that comes while it runs makes the pin's DPC run
// it again once it ends), and for a pin with
// KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY only in KSSTATE_RUN.
// As on Windows, a synchronous request runs it on the requestor's thread
// when no one holds the mutex: a frame written to an idle pin is processed
// before its request returns, without a hop to the pin's DPC.
#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

// Under the pin's lock.
bool MayProcessLocked(const PinRecord &pin) {
  return !pin.cleanedUp &&
         (!(pin.ks.Descriptor->Flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) || pin.ks.DeviceState == KSSTATE_RUN);
}

// Frees the mutex and wakes its waiters. A request that came while it was
// held is processed on the pin's DPC: no thread, a DPC least of all, is
// kept running Process by another thread's stream of requests.
void ReleaseProcessing(PinRecord &pin) {
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  bool requested = pin.again && !pin.cleanedUp;
  pin.again = false;
  pin.processing = false;
  if (pin.processingWaiters != 0) KeSetEvent(&pin.processingFree, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&pin.lock, irql);
  if (requested) KeInsertQueueDpc(&pin.dpc, nullptr, nullptr);
}

// Takes the mutex for a Process; false when it is held (its release queues
// the pin's DPC) or the pin was cleaned up.
bool BeginProcessing(PinRecord &pin, bool &may) {
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  bool begun = !pin.cleanedUp && !pin.processing;
  if (begun) {
    pin.processing = true;
    may = MayProcessLocked(pin);
  } else if (!pin.cleanedUp) {
    pin.again = true;
  }
  KeReleaseSpinLock(&pin.lock, irql);
  return begun;
}

// One Process pass when the mutex is free, then the mutex goes.
// DISPATCH_LEVEL.
void ProcessOnce(PinRecord &pin) {
  bool may;
  if (!BeginProcessing(pin, may)) return;
  if (may) pin.ks.Descriptor->Dispatch->Process(&pin.ks);
  ReleaseProcessing(pin);
}

void ProcessDpc(PKDPC, PVOID context, PVOID, PVOID) { ProcessOnce(*static_cast<PinRecord *>(context)); }

// The kernel's one clock: interrupt time, 100 ns units.
class KernelClock final : public IKsReferenceClock {
 public:
  LONGLONG GetTime() override { return static_cast<LONGLONG>(KeQueryInterruptTime()); }
  LONGLONG GetPhysicalTime() override { return GetTime(); }
  ULONG Release() override { return 1; }
};

KernelClock theClock;

}  // namespace

void InitializeProcessing(PinRecord &pin) {
  KeInitializeDpc(&pin.dpc, &ProcessDpc, &pin);
  KeInitializeEvent(&pin.processingFree, NotificationEvent, FALSE);
}

void WaitForProcessing(PinRecord &pin) {
  KeFlushQueuedDpcs();
  KsPinAcquireProcessingMutex(&pin.ks);
  KsPinReleaseProcessingMutex(&pin.ks);
}

}  // namespace Kernel::Ks

using namespace Kernel::Ks;

extern "C" {

void KsPinAttemptProcessing(PKSPIN ksPin, BOOLEAN asynchronous) {
  PinRecord &pin = *PinOf(ksPin);
  const KSPIN_DISPATCH *dispatch = pin.ks.Descriptor->Dispatch;
  if (dispatch == nullptr || dispatch->Process == nullptr) return;
  if (asynchronous || (pin.ks.Descriptor->Flags & KSPIN_FLAG_ASYNCHRONOUS_PROCESSING) ||
      KeGetCurrentIrql() > DISPATCH_LEVEL) {
    KIRQL irql;
    KeAcquireSpinLock(&pin.lock, &irql);
    bool cleanedUp = pin.cleanedUp;
    KeReleaseSpinLock(&pin.lock, irql);
    if (!cleanedUp) KeInsertQueueDpc(&pin.dpc, nullptr, nullptr);
    return;
  }
  KIRQL irql;
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  ProcessOnce(pin);
  KeLowerIrql(irql);
}

void KsPinAcquireProcessingMutex(PKSPIN ksPin) {
  PinRecord &pin = *PinOf(ksPin);
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  while (pin.processing) {
    // Cleared under the lock, so a release after this sets it again.
    ++pin.processingWaiters;
    KeClearEvent(&pin.processingFree);
    KeReleaseSpinLock(&pin.lock, irql);
    KeWaitForSingleObject(&pin.processingFree, Executive, KernelMode, FALSE, nullptr);
    KeAcquireSpinLock(&pin.lock, &irql);
    --pin.processingWaiters;
  }
  pin.processing = true;
  KeReleaseSpinLock(&pin.lock, irql);
}

void KsPinReleaseProcessingMutex(PKSPIN ksPin) { ReleaseProcessing(*PinOf(ksPin)); }

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN ksPin, PIKSREFERENCECLOCK *clock) {
  PinRecord &pin = *PinOf(ksPin);
  if (clock == nullptr) return STATUS_INVALID_PARAMETER;
  *clock = pin.hasClock ? &theClock : nullptr;
  return pin.hasClock ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // extern "C"
