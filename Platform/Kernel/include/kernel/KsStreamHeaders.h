// The check of a kernel-streaming request's header array, which the
// requesting process writes: IOCTL_KS_READ_STREAM and IOCTL_KS_WRITE_STREAM
// carry one KSSTREAM_HEADER per frame as their output buffer. The stand-in
// checks its own copy of the array, which the process can no longer change.
#pragma once

#include <ks.h>

namespace Kernel::Ks {

// STATUS_SUCCESS when `length` bytes at `headers` are one header or more,
// each of a header's Size with Data and a FrameExtent, and for a write no
// more DataUsed than FrameExtent; else STATUS_INVALID_BUFFER_SIZE (the
// length or a Size) or STATUS_INVALID_PARAMETER (a frame). Reads no byte
// past `length`.
NTSTATUS CheckStreamHeaders(const KSSTREAM_HEADER *headers, ULONG length, bool read);

}  // namespace Kernel::Ks
