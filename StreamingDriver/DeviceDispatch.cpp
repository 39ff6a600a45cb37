/*
 * Forwards ks.sys's PnP and power callbacks to the DeviceContext held in the KSDEVICE's Context,
 * and registers a device descriptor with one static control filter. DriverEntry passes the
 * descriptor to KsInitializeDriver and then wraps the unload routine that call leaves in place.
 */
#include "DeviceDispatch.h"

#include "ControlFilter.h"
#include "DeviceContext.h"

namespace {

DeviceContext *ContextOf(PKSDEVICE device) { return static_cast<DeviceContext *>(device->Context); }

// Set only by a successful DriverEntry, and cleared before use, so a repeated unload calls
// nothing.
PDRIVER_UNLOAD savedUnload;

}  // namespace

namespace DeviceDispatch {

NTSTATUS Add(PKSDEVICE device) { return DeviceContext::Add(device); }

NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
  DeviceContext *context = ContextOf(device);
  // A device whose Context holds no DeviceContext cannot start; the other handlers skip their work
  // without one.
  return context ? context->OnStart() : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS PostStart(PKSDEVICE) { return STATUS_SUCCESS; }

namespace {

NTSTATUS QueryPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE, SYSTEM_POWER_STATE,
                    SYSTEM_POWER_STATE, POWER_ACTION) {
  return PostStart(device);
}

}  // namespace

NTSTATUS QueryStop(PKSDEVICE device, PIRP) {
  // Stop and remove queries are never vetoed: the context is told, but the answer is success
  // either way.
  if (DeviceContext *context = ContextOf(device)) context->OnQueryStop();
  return STATUS_SUCCESS;
}

void CancelStop(PKSDEVICE device, PIRP) {
  if (DeviceContext *context = ContextOf(device)) context->OnCancelStop();
}

void Stop(PKSDEVICE device, PIRP) {
  if (DeviceContext *context = ContextOf(device)) context->OnStop();
}

NTSTATUS QueryRemove(PKSDEVICE device, PIRP) {
  if (DeviceContext *context = ContextOf(device)) context->OnQueryRemove();
  return STATUS_SUCCESS;
}

void CancelRemove(PKSDEVICE device, PIRP) {
  if (DeviceContext *context = ContextOf(device)) context->OnCancelRemove();
}

void Remove(PKSDEVICE device, PIRP) {
  if (DeviceContext *context = ContextOf(device)) context->OnRemove();
}

NTSTATUS QueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities) {
  capabilities->SurpriseRemovalOK = TRUE;
  return STATUS_SUCCESS;
}

void SurpriseRemoval(PKSDEVICE device, PIRP) {
  if (DeviceContext *context = ContextOf(device)) context->OnSurpriseRemoval();
}

void SetPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
  if (DeviceContext *context = ContextOf(device)) context->OnSetPower(to, from);
}

namespace {

// Positional initializer: entries must stay in KSDEVICE_DISPATCH field order, ending with
// QueryPower, SetPower and a null QueryInterface.
const KSDEVICE_DISPATCH dispatch = {
    Add,   Start, PostStart,         QueryStop,       CancelStop, Stop,       QueryRemove,
    CancelRemove, Remove, QueryCapabilities, SurpriseRemoval, QueryPower, SetPower, nullptr,
};

const KSFILTER_DESCRIPTOR *const filters[] = {&ControlFilter::Descriptor};

}  // namespace

// The count 1 must match the length of filters.
const KSDEVICE_DESCRIPTOR Descriptor = {&dispatch, 1, filters, KSDEVICE_DESCRIPTOR_VERSION, 0};

}  // namespace DeviceDispatch

void DriverUnloadHook(PDRIVER_OBJECT driver) {
  PDRIVER_UNLOAD unload = savedUnload;
  // Cleared before the call, so a second invocation finds nothing to run.
  savedUnload = nullptr;
  if (unload) unload(driver);
}

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NTSTATUS status = KsInitializeDriver(driver, registryPath, &DeviceDispatch::Descriptor);
  if (NT_SUCCESS(status)) {
    savedUnload = driver->DriverUnload;
    driver->DriverUnload = DriverUnloadHook;
  }
  return status;
}
