// The KS side of a run-time audio filter: its dispatch (Create makes the
// filter's FilterObject and lists the filter with the device context, Close
// unlists it) and its two filter properties, the component id and the
// proposed data format of a pin.
//
// The notification event some descriptions clear at Create and set at
// Close does not exist: nothing waits on one.
#pragma once

#include <ks.h>

class DeviceContext;
class FilterObject;

namespace AudioFilter {

NTSTATUS Create(PKSFILTER filter, PIRP irp);
NTSTATUS Close(PKSFILTER filter, PIRP irp);

// KSPROPERTY_GENERAL_COMPONENTID: the driver's 72-byte id;
// STATUS_INVALID_DEVICE_REQUEST on a filter without context.
NTSTATUS GetComponentId(PIRP irp, PKSIDENTIFIER request, PVOID data);
// KSPROPERTY_PIN_PROPOSEDATAFORMAT (a KSP_PIN, a KSDATAFORMAT with its
// wave format): STATUS_SUCCESS for a format the pin would take at the rate
// in force, else STATUS_NO_MATCH.
NTSTATUS ProposeDataFormat(PIRP irp, PKSIDENTIFIER request, PVOID data);

// The device context of the filter's device.
DeviceContext *ContextOf(PKSFILTER filter);
FilterObject *ObjectOf(PKSFILTER filter);

}  // namespace AudioFilter
