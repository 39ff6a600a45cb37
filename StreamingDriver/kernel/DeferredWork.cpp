/*
 * Runs a routine at PASSIVE_LEVEL on the delayed work queue. The remove-lock reference taken in
 * Queue is released only after Run has freed the work item and the context, so removal waits for
 * each queued item.
 */
#include "DeferredWork.h"

bool DeferredWork::Queue(DeviceRef *device, Routine routine, PVOID argument, ULONG tag, Routine finished) {
  if (!device->AcquireRemoveLock()) return false;
  auto *work = static_cast<DeferredWork *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(DeferredWork), tag));
  // The work item is allocated only once the context exists, and either failure undoes the
  // allocation and then the reference.
  PIO_WORKITEM item = work != nullptr ? IoAllocateWorkItem(device->FunctionalDeviceObject()) : nullptr;
  if (item == nullptr) {
    if (work != nullptr) ExFreePoolWithTag(work, tag);
    device->ReleaseRemoveLock();
    return false;
  }
  work->item_ = item;
  work->device_ = device;
  work->routine_ = routine;
  work->finished_ = finished;
  work->argument_ = argument;
  work->tag_ = tag;
  IoQueueWorkItem(item, &DeferredWork::Run, DelayedWorkQueue, work);
  return true;
}

void DeferredWork::Run(PDEVICE_OBJECT, PVOID context) {
  auto *work = static_cast<DeferredWork *>(context);
  // Kept in a local because the context is freed before the reference is released.
  DeviceRef *device = work->device_;
  if (device->IsStarted()) work->routine_(work->argument_);
  if (work->finished_ != nullptr) work->finished_(work->argument_);
  IoFreeWorkItem(work->item_);
  ExFreePoolWithTag(work, work->tag_);
  device->ReleaseRemoveLock();
}
