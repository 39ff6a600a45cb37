/*
 * Builds one kernel-streaming property request and sends it as a single IOCTL_KS_PROPERTY,
 * answering whether it succeeded.
 */
#include "KsPropertyRequest.h"

#include <winioctl.h>

#include "PrivatePropertySets.h"

bool KsPropertyRequest(HANDLE device, const GUID &set, ULONG id, ULONG flags, void *data, ULONG size, LONG index) {
  IndexedPropertyRequest request{};
  request.property.Set = set;
  request.property.Id = id;
  request.property.Flags = flags;
  request.index = index < 0 ? 0 : static_cast<ULONG>(index);
  // A negative index sends only the KSPROPERTY header, leaving the index field zero.
  const DWORD requestSize = index < 0 ? sizeof(KSPROPERTY) : sizeof(request);
  DWORD returned = 0;
  return DeviceIoControl(device, IOCTL_KS_PROPERTY, &request, requestSize, data, size, &returned, nullptr) != FALSE;
}
