// The program's side of a synchronous device handle's request ring
// (<machine/DeviceRing.h>): attached at the handle's first request, posted
// to by every thread that issues one, retired before the handle closes.
// A handle without a ring (overlapped, refused, full, ended) sends its
// requests through the daemon's loop as before.
#pragma once

#include <winnt.h>

#include <machine/DeviceRing.h>

namespace win32 {

// Posts the entry to the handle's ring, attaching one at first use; false
// when the request must go through the loop instead.
bool PostToDeviceRing(HANDLE device, const machine::DeviceRingEntry &entry);
// Before the handle's close goes out: nothing is posted to its ring after
// it, and its memory is freed once the daemon has let go of it.
void RetireDeviceRing(HANDLE device);
void ForgetDeviceRing(HANDLE device);

}  // namespace win32
