// Calling a driver and waiting for its answer, as the kernel's own managers
// do (PASSIVE_LEVEL only).
#pragma once

#include <wdm.h>

namespace Kernel {

// Calls the driver of `device` with an IRP whose next stack location the
// caller has filled, and waits until it has completed back: the IRP is the
// caller's again afterwards (to read and free). Returns its final status.
NTSTATUS CallDriverAndWait(PDEVICE_OBJECT device, PIRP irp);

}  // namespace Kernel
