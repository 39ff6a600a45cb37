// Platform-private: joins the calling process to a running machine, as a
// test does before it uses the Windows API itself. Programs that the machine
// starts are joined at birth and never call this.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI BOOL TavraAttachMachine(const char *systemRoot);
WINBASEAPI void TavraDetachMachine();
// How many ReadFile calls wait for data at the other end of a pipe instance
// (-1 when `pipe` is no pipe end): what a test waits on to know that the
// peer is blocked in its read.
WINBASEAPI LONG TavraPipePeerReadsWaiting(HANDLE pipe);
// Takes (hold) or gives back the lock of a pipe end's shared rings, as a
// thread stopped inside ReadFile holds it: what a test uses to show that
// nothing but that pipe's own calls waits for it. FALSE for no pipe end.
WINBASEAPI BOOL TavraPipeHoldRingLock(HANDLE pipe, BOOL hold);
// How many threads of the machine count themselves waiters of the object
// (-1 for a handle that names none): what a test reads to see a sleeping
// waiter, and that a killed one was taken back.
WINBASEAPI LONG TavraObjectWaiters(HANDLE object);
// A synchronous device handle's request ring (<machine/DeviceRing.h>), null
// until the handle's second request attached one: what a test writes
// garbage into to show that the daemon trusts none of it.
namespace machine {
struct DeviceRing;
}
WINBASEAPI machine::DeviceRing *TavraDeviceRing(HANDLE device);
// Requests posted to the handle's ring that the daemon has not taken yet
// (-1 without a ring): what a test waits on to know a request sits there.
WINBASEAPI LONG TavraDeviceRingWaiting(HANDLE device);
}
