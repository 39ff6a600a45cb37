// The device context's PnP and power state machine. Every entry runs at
// PASSIVE_LEVEL, serialised by the PnP manager; the state words are read at
// DISPATCH_LEVEL by late work (DeviceRef::IsStarted).
#include "DeviceContext.h"
#include "TavraDevice.h"

// The model is prepared and started, the tuning value restored, and the
// run-time filters created, also when the model failed to start: a failed
// start is undone by stopping the model again and fails the PnP start.
NTSTATUS DeviceContext::OnStart() {
  ref_.SetPnpState(PnpStateStarted);
  if (ref_.device->Started) return STATUS_SUCCESS;
  if (!model_) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = model_->Prepare();
  if (NT_SUCCESS(status)) {
    status = model_->Start();
    LONG delay = DefaultCaptureCallbackDelay;
    LoadDeviceSettings(&delay);
    model_->SetCaptureCallbackDelay(delay);
  }
  filters_->CreateFilters(*this);
  if (!NT_SUCCESS(status)) model_->Stop();
  return status;
}

void DeviceContext::OnStop() {
  model_->Stop();
  filters_->RemoveFactories(*this);
  SaveDeviceSettings(model_->GetCaptureCallbackDelay());
  SignalClientEvents();
  ref_.SetPnpState(PnpStateStopped);
}

void DeviceContext::OnSurpriseRemoval() {
  ref_.SetPnpState(PnpStateSurpriseRemovalInProgress);
  model_->Stop();
  ref_.SetPnpState(PnpStateSurpriseRemoved);
  SignalClientEvents();
}

// A remove that no stop preceded (a disable) finds the model still started,
// with references that only its stop releases: the armed clock-lock poll,
// the isochronous and MIDI transfers. The model and the MIDI timer are
// stopped before the wait so that it ends; after a stop, a surprise removal
// or a power-down nothing changes.
void DeviceContext::OnRemove() {
  ref_.SetPnpState(PnpStateRemoved);
  if (model_ && model_->IsStarted()) model_->Stop();
  midiTimer_.Stop();
  NTSTATUS status = IoAcquireRemoveLockEx(&ref_.removeLock, nullptr, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK));
  if (NT_SUCCESS(status) || status == STATUS_DELETE_PENDING)
    IoReleaseRemoveLockAndWaitEx(&ref_.removeLock, nullptr, sizeof(IO_REMOVE_LOCK));
}

void DeviceContext::OnSetPower(DEVICE_POWER_STATE target, DEVICE_POWER_STATE previous) {
  if (previous == PowerDeviceD0 && target != PowerDeviceD0) {
    model_->Stop();
    ref_.SetPnpState(PnpStatePoweredDown);
  } else if (previous != PowerDeviceD0 && target == PowerDeviceD0) {
    ref_.SetPnpState(PnpStateStarted);
    if (NT_SUCCESS(model_->Prepare())) model_->Start();
  }
}

void DeviceContext::OnQueryStop() { ref_.SetPnpState(PnpStateStopPending); }

void DeviceContext::OnCancelStop() {
  if (ref_.pnpState == PnpStateStopPending) ref_.SetPnpStates(ref_.previousPnpState, ref_.previousPnpState);
}

void DeviceContext::OnQueryRemove() { ref_.SetPnpState(PnpStateRemovePending); }

// The state from before the query comes back, as after a cancelled stop: a
// stopped or powered-down device must not look started to late work.
void DeviceContext::OnCancelRemove() {
  if (ref_.pnpState == PnpStateRemovePending) ref_.SetPnpStates(PnpStateRemovePending, ref_.previousPnpState);
}
