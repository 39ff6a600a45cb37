// After a sample-rate change (Windows 6.0 and later), the stored stream
// formats of this device's audio endpoints follow the rate in force, so the
// audio stack does not offer a format the device no longer runs: below
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\MMDevices\Audio\Capture,
// then ...\Render, each endpoint's Properties key whose device id
// "{b3f8fa53-0004-438e-9003-51a46e139bfc},2" (from its fifth character on)
// starts with the hardware id prefix has its two format values
// ("{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0" and
// "{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0": 8 bytes kept, then a
// WAVEFORMATEXTENSIBLE) rewritten to the rate with 32-bit containers
// (24 valid bits in the second). A format stored with rate 0, one already
// at the rate with 32 bits, a missing or shorter value and an endpoint
// whose path or device id does not fit its buffer are left alone.
#pragma once

#include <wdm.h>

namespace EndpointFormats {

// PASSIVE_LEVEL. STATUS_UNSUCCESSFUL without a prefix (nothing touched);
// else the status of the last registry call.
NTSTATUS Rewrite(const WCHAR *hardwareIdPrefix, ULONG rate);

}  // namespace EndpointFormats
