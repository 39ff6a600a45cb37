// The I/O manager's requests on a file object for a user-mode caller:
// IRP_MJ_CREATE, IRP_MJ_CLEANUP or IRP_MJ_CLOSE, sent to `device` from the
// calling thread (PASSIVE_LEVEL, in the current requestor's context) and
// waited for as long as the driver takes.
#pragma once

#include <wdm.h>

namespace Kernel {

NTSTATUS SendFileRequest(PDEVICE_OBJECT device, PFILE_OBJECT file, UCHAR major);

}  // namespace Kernel
