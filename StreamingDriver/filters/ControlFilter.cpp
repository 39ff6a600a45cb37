/*
 * Keeps one ControlFilterInstance per open control filter: Create builds it in nonpaged pool,
 * hands its lifetime to the filter's object bag and stores it in the filter context, Attach
 * registers it with the DeviceContext, Close undoes that with Detach, and the bag frees it through
 * FreeInstance. Dispatch runs each property request as a member operation while the filter's
 * control mutex is held, so dispatched operations on one filter do not overlap.
 */
#include "ControlFilter.h"

#include <cstring>
#include <new>

#include <PrivatePropertySets.h>

#include "DeviceContext.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

namespace {

// The memory came from placement new, so the destructor runs explicitly before the pool block is
// freed.
void FreeInstance(PVOID instance) {
  auto *object = static_cast<ControlFilterInstance *>(instance);
  object->~ControlFilterInstance();
  ExFreePoolWithTag(object, StreamingObjectTag);
}

}  // namespace

ControlFilterInstance::ControlFilterInstance(PKSFILTER filter, DeviceContext *device)
    : filter_(filter),
      notifyHandle_(nullptr),
      notifyEvent_(nullptr),
      direct_(device),
      clockSourceReader_(false),
      device_(device),
      next_(nullptr),
      attached_(false) {
  KeInitializeSpinLock(&eventLock_);
}

ControlFilterInstance::~ControlFilterInstance() {
  if (notifyEvent_) ObDereferenceObject(notifyEvent_);
}

// Valid only for requests laid out as an IndexedPropertyRequest.
ULONG PropertyCall::Index() const { return reinterpret_cast<const IndexedPropertyRequest *>(request)->index; }

TavraDevice *ControlFilterInstance::Model() const { return device_ ? device_->Model() : nullptr; }

StreamEngine *ControlFilterInstance::Engine() const { return device_ ? device_->Engine() : nullptr; }

TavraDevice *ControlFilterInstance::StartedModel() const {
  TavraDevice *model = Model();
  return model && device_->IsDeviceStarted() ? model : nullptr;
}

LONG ControlFilterInstance::RunningStreams() const { return Engine()->GetRunningCount(); }

bool ControlFilterInstance::PinHoldsRate() const {
  return device_->AnyAudioPinHoldingRate() || device_->AnyAudioPinStreaming();
}

bool ControlFilterInstance::RateFreeForThisHandle() {
  // Free when no pin holds the rate and the only running stream, if any, is this handle's direct
  // one: a running direct stream with a count of 1 passes, a count of 2 does not.
  return !PinHoldsRate() && RunningStreams() == (direct_.IsRunning() ? 1 : 0);
}

bool ControlFilterInstance::MayChangeBesideOneDirectStream() const {
  return clockSourceReader_ && !PinHoldsRate() && device_->CountRunningDirectStreams() == 1;
}

void ControlFilterInstance::Attach() {
  device_->AddOpenRef();
  device_->AddControlInstance(this);
  attached_ = true;
}

void ControlFilterInstance::Detach() {
  // attached_ lets Close run Detach on an instance that never attached or has already detached.
  if (!attached_) return;
  device_->RemoveControlInstance(this);
  device_->ReleaseOpenRef();
  attached_ = false;
}

void ControlFilterInstance::SignalEvent() {
  // Sets the event, if one is held, under eventLock_ with a priority boost of 8.
  QueuedSpinLockScope lock(eventLock_, LockLevel::Raise);
  if (notifyEvent_) KeSetEvent(notifyEvent_, 8, FALSE);
}

namespace ControlFilter {

NTSTATUS Create(PKSFILTER filter, PIRP) {
  auto *device = static_cast<DeviceContext *>(KsFilterGetDevice(filter)->Context);
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(ControlFilterInstance), StreamingObjectTag);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(memory, 0, sizeof(ControlFilterInstance));
  auto *instance = new (memory) ControlFilterInstance(filter, device);
  KsAcquireControl(filter);
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, instance, &FreeInstance);
  KsReleaseControl(filter);
  // The bag does not own the instance yet, so a failed add must free it here.
  if (!NT_SUCCESS(status)) {
    FreeInstance(instance);
    return status;
  }
  filter->Context = instance;
  // Without a DeviceContext the instance stays in the context and the bag unattached, so Close's
  // Detach does nothing and the bag still frees it.
  if (!device) return STATUS_INSUFFICIENT_RESOURCES;
  instance->Attach();
  return status;
}

NTSTATUS Close(PKSFILTER filter, PIRP) {
  if (auto *instance = static_cast<ControlFilterInstance *>(filter->Context)) instance->Detach();
  return STATUS_SUCCESS;
}

NTSTATUS Dispatch(PIRP irp, PKSIDENTIFIER request, PVOID data,
                  NTSTATUS (ControlFilterInstance::*operation)(PropertyCall &)) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  auto *instance = filter ? static_cast<ControlFilterInstance *>(filter->Context) : nullptr;
  if (!instance) return STATUS_INVALID_PARAMETER_1;
  PropertyCall call{irp, request, data,
                    IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength};
  KsAcquireControl(filter);
  NTSTATUS status = (instance->*operation)(call);
  KsReleaseControl(filter);
  return status;
}

}  // namespace ControlFilter
