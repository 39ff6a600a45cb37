// A lower device for IRP tests: completes at once with a chosen status, or
// keeps the IRP pending (cancelable) until the test completes it.
#pragma once

#include <cstring>

#include <wdm.h>

// The device extension holds a pointer back to this object, which Dispatch and Cancel read, so the
// object must outlive its device.
class LowerDevice {
 public:
  LowerDevice() {
    driver_.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &Dispatch;
    driver_.MajorFunction[IRP_MJ_DEVICE_CONTROL] = &Dispatch;
    IoCreateDevice(&driver_, sizeof(LowerDevice *), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device_);
    *static_cast<LowerDevice **>(device_->DeviceExtension) = this;
  }
  ~LowerDevice() {
    if (device_ != nullptr) IoDeleteDevice(device_);
  }
  PDEVICE_OBJECT Device() const { return device_; }
  // Lets a test remove the device early; the destructor then skips it because device_ is null.
  void Delete() {
    IoDeleteDevice(device_);
    device_ = nullptr;
  }

  // What the next request gets.
  bool pend = false;
  // Used only when pend is false, both as the IRP's status and as the dispatch result.
  NTSTATUS status = STATUS_SUCCESS;
  // Copied with its terminator into SystemBuffer; "ok" gives an Information of 3.
  const char *reply = nullptr;
  bool sawIs32Bit = false;
  PIRP pending = nullptr;

  void CompletePending(NTSTATUS result) {
    PIRP irp = pending;
    pending = nullptr;
    // A null old routine means Cancel already owns the IRP and will complete it, so it is left
    // alone.
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) return;
    irp->IoStatus.Status = result;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }

 private:
  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    LowerDevice *self = *static_cast<LowerDevice **>(device->DeviceExtension);
    self->sawIs32Bit = IoIs32bitProcess(irp);
    if (self->reply != nullptr) {
      std::strcpy(static_cast<char *>(irp->AssociatedIrp.SystemBuffer), self->reply);
      irp->IoStatus.Information = std::strlen(self->reply) + 1;
    }
    if (self->pend) {
      IoMarkIrpPending(irp);
      self->pending = irp;
      IoSetCancelRoutine(irp, &Cancel);
      return STATUS_PENDING;
    }
    irp->IoStatus.Status = self->status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return self->status;
  }

  static void Cancel(PDEVICE_OBJECT device, PIRP irp) {
    // A cancel routine is entered holding the cancel spin lock, so the lock is released before the
    // IRP is completed.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    LowerDevice *self = *static_cast<LowerDevice **>(device->DeviceExtension);
    self->pending = nullptr;
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }

  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT device_ = nullptr;
};
