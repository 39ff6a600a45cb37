// One kernel-streaming property request on a control-filter handle: the
// KSPROPERTY header (with the u32 index and 4 unused bytes when `index` is
// not negative) and the value in the output buffer, as one IOCTL_KS_PROPERTY.
#pragma once

#include <windows.h>

#include <ks.h>

bool KsPropertyRequest(HANDLE device, const GUID &set, ULONG id, ULONG flags, void *data, ULONG size,
                       LONG index = -1);
