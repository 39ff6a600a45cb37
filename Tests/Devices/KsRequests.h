// Kernel-streaming requests as a program builds them for DeviceIoControl: a
// property read, and an event enable that signals the caller's event handle.
#pragma once

#include <windows.h>

#include <ks.h>

#include <cstring>

inline KSPROPERTY KsGetRequest(const GUID &set, ULONG id) {
  KSPROPERTY property{};
  property.Set = set;
  property.Id = id;
  property.Flags = KSPROPERTY_TYPE_GET;
  return property;
}

// Fills `data` to name `event`; `data` is the enable's output buffer and,
// by its address, what a later disable names.
inline KSEVENT KsEnableRequest(const GUID &set, ULONG id, HANDLE event, KSEVENTDATA &data) {
  KSEVENT request{};
  request.Set = set;
  request.Id = id;
  request.Flags = KSEVENT_TYPE_ENABLE;
  std::memset(&data, 0, sizeof data);
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event;
  return request;
}
