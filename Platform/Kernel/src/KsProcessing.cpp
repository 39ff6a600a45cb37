// A pin's processing and its reference clock. Process runs on the pin's
// DPC at DISPATCH_LEVEL: never on the stack of whoever asked (a minidriver
// asks from inside its own locks), never twice at once for one pin (a
// request that comes while it runs makes it run again), and for a pin with
// KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY only in KSSTATE_RUN.
#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

bool MayProcess(PinRecord &pin) {
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  bool may = !pin.cleanedUp && (!(pin.ks.Descriptor->Flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) ||
                                 pin.ks.DeviceState == KSSTATE_RUN);
  KeReleaseSpinLock(&pin.lock, irql);
  return may;
}

void ProcessDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto &pin = *static_cast<PinRecord *>(context);
  if (InterlockedExchange(&pin.running, 1) != 0) {
    InterlockedExchange(&pin.again, 1);
    return;
  }
  const KSPIN_DISPATCH *dispatch = pin.ks.Descriptor->Dispatch;
  do {
    if (MayProcess(pin)) dispatch->Process(&pin.ks);
  } while (InterlockedExchange(&pin.again, 0) != 0);
  InterlockedExchange(&pin.running, 0);
  // A request between the last check and the release of `running`.
  if (InterlockedExchange(&pin.again, 0) != 0) KsPinAttemptProcessing(&pin.ks, TRUE);
}

// The kernel's one clock: interrupt time, 100 ns units.
class KernelClock final : public IKsReferenceClock {
 public:
  LONGLONG GetTime() override { return static_cast<LONGLONG>(KeQueryInterruptTime()); }
  LONGLONG GetPhysicalTime() override { return GetTime(); }
  ULONG Release() override { return 1; }
};

KernelClock theClock;

}  // namespace

void InitializeProcessing(PinRecord &pin) { KeInitializeDpc(&pin.dpc, &ProcessDpc, &pin); }

void WaitForProcessing(PinRecord &) { KeFlushQueuedDpcs(); }

}  // namespace Kernel::Ks

using namespace Kernel::Ks;

extern "C" {

void KsPinAttemptProcessing(PKSPIN ksPin, BOOLEAN) {
  PinRecord &pin = *PinOf(ksPin);
  const KSPIN_DISPATCH *dispatch = pin.ks.Descriptor->Dispatch;
  if (dispatch == nullptr || dispatch->Process == nullptr) return;
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  bool cleanedUp = pin.cleanedUp;
  KeReleaseSpinLock(&pin.lock, irql);
  if (!cleanedUp) KeInsertQueueDpc(&pin.dpc, nullptr, nullptr);
}

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN ksPin, PIKSREFERENCECLOCK *clock) {
  PinRecord &pin = *PinOf(ksPin);
  if (clock == nullptr) return STATUS_INVALID_PARAMETER;
  *clock = pin.hasClock ? &theClock : nullptr;
  return pin.hasClock ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // extern "C"
