// The kernel's view of one thread: its IRQL, its wait state, whose request it
// serves and, for the verifier, the locks it holds.
#pragma once

#include <condition_variable>
#include <vector>

#include <kernel/Requestor.h>

struct _KTHREAD {
  KIRQL irql = PASSIVE_LEVEL;
  // Counted as running by the scheduler's idle detection.
  bool counted = false;
  bool waiting = false;
  NTSTATUS waitStatus = STATUS_SUCCESS;
  std::condition_variable wake;
  Kernel::Requestor *requestor = nullptr;
  ULONG processor = 0;
  std::vector<const void *> heldLocks;
  // The innermost open KeSaveExtendedProcessorState region.
  struct _XSTATE_SAVE *extendedState = nullptr;
};

namespace Kernel {

// The calling thread's record, built on its first lookup. Spin locks and
// IRQL changes look it up on every call, so the record is reached through
// a plain pointer in static TLS (one load from the thread pointer); the
// record itself, which has a constructor, would cost a call into the
// dynamic linker and an initialisation check each time.
extern __thread _KTHREAD *currentThreadRecord __attribute__((tls_model("initial-exec")));
_KTHREAD &FirstThreadLookup();

inline _KTHREAD &CurrentThread() {
  _KTHREAD *self = currentThreadRecord;
  return self != nullptr ? *self : FirstThreadLookup();
}

}  // namespace Kernel
