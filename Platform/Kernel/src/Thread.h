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

_KTHREAD &CurrentThread();

}  // namespace Kernel
