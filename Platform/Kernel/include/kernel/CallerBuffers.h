// Where a device control's buffers live in the calling process. A request
// from another process reaches the driver with copies of its buffers; the
// caller's own addresses travel beside the IRP, as some requests are matched
// by them (IOCTL_KS_DISABLE_EVENT names the KSEVENTDATA its enable passed).
#pragma once

#include <cstdint>

#include <wdm.h>

namespace Kernel {

struct CallerBuffers {
  uint64_t input = 0;
  uint64_t output = 0;
};

// Set by whoever builds the request for a process, before it is sent.
void SetCallerBuffers(PIRP irp, const CallerBuffers &buffers);
// The caller's addresses; both 0 for a request without them.
CallerBuffers GetCallerBuffers(PIRP irp);

}  // namespace Kernel
