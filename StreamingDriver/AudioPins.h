// The audio filters' streaming pins as their descriptors name them: the
// intersect handler both pins share (the format a caller's range and the
// pin's range agree on at the device's rate).
#pragma once

#include <ksmedia.h>

namespace AudioPin {

// KSPIN_DESCRIPTOR_EX::IntersectHandler. Answer size: 64 for a caller range
// with KSDATAFORMAT_SPECIFIER_NONE (answered with the caller's own header),
// else 104 (WAVEFORMATEX) or 112 (DSOUND), only for PCM audio ranges
// (others STATUS_INVALID_PARAMETER). A size query (buffer size 0) answers
// STATUS_BUFFER_OVERFLOW with the size, a smaller buffer
// STATUS_BUFFER_TOO_SMALL. The rate is the rate in force while the device
// is busy (which the caller's range must hold), else the rate at the
// device's rate index clamped into both ranges' overlap; the channels the
// smaller maximum when that is 2 (front left and right), else the pin's;
// a 16-bit container with 16 valid bits when either range stops at 16
// bits, else 32 with 24 valid, which both ranges' bit limits must hold.
// STATUS_NO_MATCH otherwise.
NTSTATUS IntersectHandler(PVOID filter, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                          PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);

}  // namespace AudioPin
