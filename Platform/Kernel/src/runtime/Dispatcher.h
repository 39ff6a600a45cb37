// Shared by the dispatcher objects: header set-up, the wait, and releasing
// the waiters of an object that became signalled (scheduler lock held).
#pragma once

#include <wdm.h>

namespace Kernel {

class Runtime;

void InitializeHeader(DISPATCHER_HEADER *header, UCHAR type, LONG state);
UCHAR TimerHeaderType(TIMER_TYPE type);
void SatisfyWaiters(Runtime &runtime, DISPATCHER_HEADER *header);
// A null header waits for the time-out only.
NTSTATUS WaitOn(DISPATCHER_HEADER *header, PLARGE_INTEGER timeout);

}  // namespace Kernel
