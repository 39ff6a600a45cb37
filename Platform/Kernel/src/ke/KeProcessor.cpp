// Processor features and the extended processor state. A Windows driver that
// uses AVX registers saves the extended state first; here the host saves
// every thread's registers itself, so a save is bookkeeping: a per-thread
// stack of open regions that the verifier checks uses and restores against.
#include <kernel/Verifier.h>

#include "Runtime.h"

using namespace Kernel;

namespace {

// The extended-state components a save can cover here.
constexpr ULONG64 SupportedStateMask = XSTATE_MASK_AVX;

bool ProcessorHas(ULONG feature) {
  switch (feature) {
    case PF_XSAVE_ENABLED:
    case PF_AVX_INSTRUCTIONS_AVAILABLE:
      // The compiler's check includes the operating system's XSAVE support.
      return __builtin_cpu_supports("avx");
    case PF_SSSE3_INSTRUCTIONS_AVAILABLE:
      return __builtin_cpu_supports("ssse3");
    case PF_AVX2_INSTRUCTIONS_AVAILABLE:
      return __builtin_cpu_supports("avx2");
    default:
      return false;
  }
}

void ReportExtendedState(const std::string &text) {
  Runtime::Get().GetVerifier().Report(VerifierRule::ExtendedStateUnsaved, text);
}

}  // namespace

extern "C" {

BOOLEAN ExIsProcessorFeaturePresent(ULONG feature) {
  __builtin_cpu_init();
  return ProcessorHas(feature) ? TRUE : FALSE;
}

NTSTATUS KeSaveExtendedProcessorState(ULONG64 mask, PXSTATE_SAVE save) {
  if (save == nullptr) return STATUS_INVALID_PARAMETER;
  if ((mask & SupportedStateMask) == 0) return STATUS_NOT_SUPPORTED;
  if (KeGetCurrentIrql() > DISPATCH_LEVEL) KeBugCheckEx(0x0A, 0, KeGetCurrentIrql(), 0, 0);
  _KTHREAD &thread = CurrentThread();
  *save = {};
  save->Prev = thread.extendedState;
  save->Thread = &thread;
  save->Level = KeGetCurrentIrql();
  save->XStateContext.Mask = mask & SupportedStateMask;
  thread.extendedState = save;
  return STATUS_SUCCESS;
}

void KeRestoreExtendedProcessorState(PXSTATE_SAVE save) {
  _KTHREAD &thread = CurrentThread();
  if (save == nullptr || save != thread.extendedState || save->Thread != &thread) {
    ReportExtendedState("restore of a region that is not this thread's innermost save");
    return;
  }
  thread.extendedState = save->Prev;
}

void KernelVerifierExtendedStateUse(ULONG64 mask) {
  if (!Verifier::Enabled()) return;
  ULONG64 saved = 0;
  for (PXSTATE_SAVE s = CurrentThread().extendedState; s != nullptr; s = s->Prev) saved |= s->XStateContext.Mask;
  if ((mask & ~saved) != 0) ReportExtendedState("extended registers used without a saved region");
}

}  // extern "C"
