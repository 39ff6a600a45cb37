// The driver's entry point and its device descriptor: ks.sys creates the
// device object from it, calls these dispatch entries for every PnP and power
// event and instantiates the static control filter. Every entry that does
// more than answer success forwards to the device context in the KSDEVICE's
// Context.
#pragma once

#include <ks.h>

namespace DeviceDispatch {

NTSTATUS Add(PKSDEVICE device);
NTSTATUS Start(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw);
// Also the QueryPower entry: every power query is granted, also while a
// stream runs.
NTSTATUS PostStart(PKSDEVICE device);
NTSTATUS QueryStop(PKSDEVICE device, PIRP irp);
void CancelStop(PKSDEVICE device, PIRP irp);
void Stop(PKSDEVICE device, PIRP irp);
NTSTATUS QueryRemove(PKSDEVICE device, PIRP irp);
void CancelRemove(PKSDEVICE device, PIRP irp);
void Remove(PKSDEVICE device, PIRP irp);
// Sets SurpriseRemovalOK and nothing else.
NTSTATUS QueryCapabilities(PKSDEVICE device, PIRP irp, PDEVICE_CAPABILITIES capabilities);
void SurpriseRemoval(PKSDEVICE device, PIRP irp);
void SetPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

// The static device descriptor: this dispatch and the control filter.
extern const KSDEVICE_DESCRIPTOR Descriptor;

}  // namespace DeviceDispatch

// Calls ks.sys's own unload routine, once.
void DriverUnloadHook(PDRIVER_OBJECT driver);

// Hands the device descriptor to ks.sys; on success the unload routine it
// installed runs through DriverUnloadHook. A failure leaves DriverUnload as
// it was.
extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                         PUNICODE_STRING registryPath);
