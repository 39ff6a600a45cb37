/*
 * Creates and tears down one ControlFilterInstance per open control filter handle. Create builds
 * the instance in pool memory and registers it in the filter's object bag with FreeInstance as its
 * free routine. It then stores the instance in the filter's Context and attaches it to the device
 * context. Close only detaches it, and the bag later runs FreeInstance.
 */
#include "ControlFilter.h"

#include <cstring>
#include <new>

#include "DeviceContext.h"
#include "PoolTags.h"

namespace {

// Destroys the instance in place and then frees its pool block, since it was built with placement
// new rather than operator new.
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
      attached_(false) {}

ControlFilterInstance::~ControlFilterInstance() {
  if (notifyEvent_) ObDereferenceObject(notifyEvent_);
}

void ControlFilterInstance::Attach() {
  device_->AddOpenRef();
  device_->AddControlInstance(this);
  attached_ = true;
}

void ControlFilterInstance::Detach() {
  // Does nothing unless Attach ran first, so a Create that returned before attaching leaves Close
  // nothing to undo.
  if (!attached_) return;
  device_->RemoveControlInstance(this);
  device_->ReleaseOpenRef();
  attached_ = false;
}

void ControlFilterInstance::SignalEvent() {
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
  if (!NT_SUCCESS(status)) {
    FreeInstance(instance);
    return status;
  }
  filter->Context = instance;
  if (!device) return STATUS_INSUFFICIENT_RESOURCES;
  instance->Attach();
  return status;
}

NTSTATUS Close(PKSFILTER filter, PIRP) {
  if (auto *instance = static_cast<ControlFilterInstance *>(filter->Context)) instance->Detach();
  return STATUS_SUCCESS;
}

}  // namespace ControlFilter
