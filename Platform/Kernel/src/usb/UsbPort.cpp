/*
 * Plays one USB port as a bus PDO: internal device controls carry URBs, which are validated and
 * then either answered at once or queued as transfers due in a coming microframe. A single
 * timeline entry runs Service, which tries due transfers on the function and completes finished
 * ones at DISPATCH_LEVEL after releasing lock_. Whether the port or the cancel routine completes a
 * queued IRP is settled by clearing its cancel routine under lock_. Abort, reset, unplug and
 * destruction drain matching transfers through TakeAll and Complete; bulk-in transfers may stay
 * parked until something is sent out or DeviceChanged runs.
 */
#include "UsbPort.h"

#include <cstring>
#include <thread>

#include "Runtime.h"

namespace Kernel {

namespace {

// Rounds strictly past now to a microframe start: now at 2.5 microframes gives the start of the
// third, and now exactly at the start of the second also gives the third.
LONGLONG NextMicroframe(LONGLONG now) { return (now / TimeUnitsPerMicroframe + 1) * TimeUnitsPerMicroframe; }

// Codes not listed map to STATUS_UNSUCCESSFUL.
NTSTATUS StatusFor(USBD_STATUS usbd) {
  switch (usbd) {
    case USBD_STATUS_SUCCESS:
      return STATUS_SUCCESS;
    case USBD_STATUS_CANCELED:
      return STATUS_CANCELLED;
    case USBD_STATUS_DEVICE_GONE:
      return STATUS_DEVICE_NOT_CONNECTED;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_URB_FUNCTION:
    case USBD_STATUS_INVALID_PIPE_HANDLE:
    case USBD_STATUS_BUFFER_TOO_SMALL:
      return STATUS_INVALID_PARAMETER;
    case USBD_STATUS_NOT_SUPPORTED:
      return STATUS_NOT_IMPLEMENTED;
    default:
      return STATUS_UNSUCCESSFUL;
  }
}

NTSTATUS CompleteNow(PIRP irp, PURB urb, USBD_STATUS usbd) {
  if (urb != nullptr) urb->UrbHeader.Status = usbd;
  // A bulk or interrupt transfer that ends in error (cancelled, aborted,
  // device gone) moved no data: its length reports 0 bytes transferred.
  if (urb != nullptr && USBD_ERROR(usbd) && urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
  // The status is kept in a local because the IRP must not be read after IoCompleteRequest.
  NTSTATUS status = StatusFor(usbd);
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

PURB UrbOf(PIRP irp) { return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1); }

NTSTATUS QueryBusTime(PVOID context, PULONG frame) {
  *frame = static_cast<UsbPort *>(context)->ReportedFrame();
  return STATUS_SUCCESS;
}

void GetUsbdiVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG capabilities) {
  if (version != nullptr) *version = {0x600, 0x200};
  if (capabilities != nullptr) *capabilities = 0;
}

NTSTATUS SubmitIsoOutUrb(PVOID, PURB) {
  Runtime::Trace("USB bus interface: SubmitIsoOutUrb is not implemented");
  return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS QueryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG) {
  Runtime::Trace("USB bus interface: QueryBusInformation is not implemented");
  return STATUS_NOT_IMPLEMENTED;
}

}  // namespace

// Every major function defaults to DispatchOther, then three are replaced; the device extension
// holds only a back-pointer to this port, which From reads.
UsbPort::UsbPort(UsbFunction &function, ULONG portNumber) : function_(function), portNumber_(portNumber) {
  for (auto &major : driver_.MajorFunction) major = &DispatchOther;
  driver_.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = &Dispatch;
  driver_.MajorFunction[IRP_MJ_PNP] = &DispatchPnp;
  driver_.MajorFunction[IRP_MJ_POWER] = &DispatchPower;
  IoCreateDevice(&driver_, sizeof(UsbPort *), nullptr, FILE_DEVICE_USB, 0, FALSE, &pdo_);
  *static_cast<UsbPort **>(pdo_->DeviceExtension) = this;
  pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
}

UsbPort::~UsbPort() {
  std::vector<Finished> finished;
  {
    std::lock_guard guard(lock_);
    // gone_ makes any later Queue complete its IRP with DEVICE_GONE instead of queuing it.
    if (serviceEntry_) Runtime::Get().GetTimeline().Cancel(*serviceEntry_);
    serviceEntry_.reset();
    gone_ = true;
    finished = TakeAll(USBD_STATUS_DEVICE_GONE, [](const Transfer &) { return true; });
  }
  // Completion runs after lock_ is released, so completion routines never run with the port's lock
  // held.
  Complete(finished);
  // A service entry taken off the timeline just before the cancel may still
  // be running.
  while (servicing_.load() != 0) std::this_thread::yield();
  // The device is deleted only once no Service pass is left that could still use this port.
  IoDeleteDevice(pdo_);
}

UsbPort &UsbPort::From(PDEVICE_OBJECT device) { return **static_cast<UsbPort **>(device->DeviceExtension); }

NTSTATUS UsbPort::Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  UsbPort &port = From(device);
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
      return port.SubmitUrb(irp, UrbOf(irp));
    case IOCTL_INTERNAL_USB_RESET_PORT:
      return port.ResetPort(irp, false);
    case IOCTL_INTERNAL_USB_CYCLE_PORT:
      return port.ResetPort(irp, true);
    default:
      Runtime::Trace("USB bus: internal device control not implemented");
      irp->IoStatus.Status = STATUS_NOT_IMPLEMENTED;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return STATUS_NOT_IMPLEMENTED;
  }
}

NTSTATUS UsbPort::DispatchOther(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS UsbPort::QueryInterface(PIRP irp) {
  auto &query = IoGetCurrentIrpStackLocation(irp)->Parameters.QueryInterface;
  bool usbdi = query.InterfaceType != nullptr &&
               std::memcmp(query.InterfaceType, &USB_BUS_INTERFACE_USBDI_GUID, sizeof(GUID)) == 0;
  // A request that does not match is completed with whatever status it arrived with.
  if (usbdi && query.Version >= USB_BUSIF_USBDI_VERSION_1 && query.Size >= sizeof(USB_BUS_INTERFACE_USBDI_V1) &&
      query.Interface != nullptr) {
    auto *bus = reinterpret_cast<PUSB_BUS_INTERFACE_USBDI_V1>(query.Interface);
    *bus = {};
    bus->Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
    bus->Version = USB_BUSIF_USBDI_VERSION_1;
    bus->BusContext = this;
    bus->InterfaceReference = [](PVOID context) {
      InterlockedIncrement(&static_cast<UsbPort *>(context)->interfaceReferences_);
    };
    bus->InterfaceDereference = [](PVOID context) {
      InterlockedDecrement(&static_cast<UsbPort *>(context)->interfaceReferences_);
    };
    bus->GetUSBDIVersion = &GetUsbdiVersion;
    bus->QueryBusTime = &QueryBusTime;
    bus->SubmitIsoOutUrb = &SubmitIsoOutUrb;
    bus->QueryBusInformation = &QueryBusInformation;
    bus->IsDeviceHighSpeed = [](PVOID context) -> BOOLEAN {
      return static_cast<UsbPort *>(context)->function_.IsHighSpeed();
    };
    // This reference is the one handed to the caller with the interface; its InterfaceDereference
    // drops it.
    InterlockedIncrement(&interfaceReferences_);
    irp->IoStatus.Status = STATUS_SUCCESS;
  }
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS UsbPort::SubmitUrb(PIRP irp, PURB urb) {
  USBD_STATUS usbd = USBD_STATUS_SUCCESS;
  if (urb == nullptr) {
    irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_PARAMETER;
  }
  // Validate sets usbd on failure, and that code is what the IRP completes with.
  if (!Validate(urb, usbd)) return CompleteNow(irp, urb, usbd);
  LONGLONG now = KeQueryInterruptTime();
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
      urb->UrbGetCurrentFrameNumber.FrameNumber = ReportedFrame();
      return CompleteNow(irp, urb, USBD_STATUS_SUCCESS);
    case URB_FUNCTION_ABORT_PIPE:
      return AbortPipe(irp, urb);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
      std::unique_lock guard(lock_);
      const Pipe *pipe = FindPipe(urb->UrbBulkOrInterruptTransfer.PipeHandle);
      // Endpoint types below bulk (control and isochronous) cannot carry a bulk or interrupt
      // transfer.
      if (pipe == nullptr || pipe->type < USB_ENDPOINT_TYPE_BULK) {
        guard.unlock();
        return CompleteNow(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE);
      }
      Kind kind = USB_ENDPOINT_DIRECTION_IN(pipe->endpoint) ? Kind::BulkIn : Kind::BulkOut;
      guard.unlock();
      // Due in the next microframe, so no transfer completes inside the submitting call.
      return Queue(irp, {irp, urb, kind, NextMicroframe(now), false, urb->UrbBulkOrInterruptTransfer.PipeHandle});
    }
    case URB_FUNCTION_ISOCH_TRANSFER: {
      std::optional<Transfer> transfer = PrepareIsochronous(irp, urb, usbd);
      if (!transfer) return CompleteNow(irp, urb, usbd);
      return Queue(irp, *transfer);
    }
    default:
      // Every other URB function is queued as a control transfer.
      return Queue(irp, {irp, urb, Kind::Control, NextMicroframe(now)});
  }
}

NTSTATUS UsbPort::Queue(PIRP irp, Transfer transfer) {
  // Marked pending before Service or Cancel can complete it on another thread; every path below
  // returns STATUS_PENDING, even when the IRP is completed here.
  IoMarkIrpPending(irp);
  bool cancelled = false;
  USBD_STATUS usbd = USBD_STATUS_CANCELED;
  {
    std::lock_guard guard(lock_);
    if (gone_) {
      cancelled = true;
      usbd = USBD_STATUS_DEVICE_GONE;
    } else {
      queue_.push_back(transfer);
      IoSetCancelRoutine(irp, &Cancel);
      // If IoCancelIrp ran before the routine was set it never calls it, so the port completes the
      // IRP; if clearing finds the routine already taken, the transfer stays queued and the cancel
      // routine completes it once it gets lock_.
      if (ReadBooleanAcquire(&irp->Cancel) && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        queue_.pop_back();
        cancelled = true;
      } else if (!transfer.parked) {
        // A parked transfer needs no service until it is unparked.
        ScheduleService(transfer.due);
      }
    }
  }
  if (cancelled) CompleteNow(irp, transfer.urb, usbd);
  return STATUS_PENDING;
}

void UsbPort::Cancel(PDEVICE_OBJECT device, PIRP irp) {
  // The cancel spin lock is released before lock_ is taken, so the two are never held together.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  UsbPort &port = From(device);
  {
    std::lock_guard guard(port.lock_);
    port.queue_.remove_if([irp](const Transfer &t) { return t.irp == irp; });
  }
  CompleteNow(irp, UrbOf(irp), USBD_STATUS_CANCELED);
}

NTSTATUS UsbPort::AbortPipe(PIRP irp, PURB urb) {
  USBD_PIPE_HANDLE handle = urb->UrbPipeRequest.PipeHandle;
  std::vector<Finished> finished;
  bool known;
  {
    std::lock_guard guard(lock_);
    known = FindPipe(handle) != nullptr;
    // Matching transfers are cancelled even when the pipe is unknown; the abort URB itself
    // completes after them.
    finished = TakeAll(USBD_STATUS_CANCELED, [handle](const Transfer &t) { return t.pipe == handle; });
  }
  Complete(finished);
  return CompleteNow(irp, urb, known ? USBD_STATUS_SUCCESS : USBD_STATUS_INVALID_PIPE_HANDLE);
}

NTSTATUS UsbPort::ResetPort(PIRP irp, bool cycle) {
  std::vector<Finished> finished;
  bool gone;
  {
    std::lock_guard guard(lock_);
    gone = gone_;
    if (!gone) {
      ++(cycle ? portCycles_ : portResets_);
      function_.PortReset();
      // A reset or cycle cancels every queued transfer, closes every pipe and clears the
      // configuration handle.
      finished = TakeAll(USBD_STATUS_CANCELED, [](const Transfer &) { return true; });
      ClosePipes(std::nullopt);
      configuration_.clear();
      configurationHandle_ = nullptr;
    }
  }
  Complete(finished);
  // The cycle handler runs after the completions and outside lock_, and not once the device is
  // gone.
  if (cycle && !gone && onCycle_) onCycle_();
  NTSTATUS status = gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void UsbPort::ScheduleService(LONGLONG due) {
  // One service entry at a time, at the earliest due: an entry at 10 stays for a new due of 12,
  // but is replaced for a due of 8.
  if (serviceEntry_ && serviceDue_ <= due) return;
  if (serviceEntry_) Runtime::Get().GetTimeline().Cancel(*serviceEntry_);
  serviceDue_ = due;
  serviceEntry_ = Runtime::Get().Schedule(due, TimelineKind::UsbMicroframe, [this] { Service(); });
}

void UsbPort::Service() {
  // Counts running passes so the destructor can wait for them.
  ++servicing_;
  std::vector<Finished> finished;
  {
    std::lock_guard guard(lock_);
    // This entry has fired; clearing it lets ScheduleService below arm a new one.
    serviceEntry_.reset();
    LONGLONG now = KeQueryInterruptTime();
    bool sentOut = false;
    for (auto it = queue_.begin(); it != queue_.end();) {
      Finished done{};
      // Parked, not yet due, or refused by Try: the transfer stays queued for a later pass.
      if (it->parked || it->due > now || !Try(*it, now, done)) {
        ++it;
        continue;
      }
      sentOut |= it->kind == Kind::BulkOut;
      // Erased either way; if ownership fails, the cancel routine completes the IRP and its
      // remove_if then finds nothing.
      if (TakeOwnership(it->irp)) finished.push_back(done);
      it = queue_.erase(it);
    }
    // What the host sent can come back (an echoing device).
    if (sentOut)
      for (Transfer &t : queue_)
        if (t.kind == Kind::BulkIn && t.parked) {
          t.parked = false;
          t.due = NextMicroframe(now);
        }
    std::optional<LONGLONG> next;
    for (const Transfer &t : queue_)
      if (!t.parked && (!next || t.due < *next)) next = t.due;
    // A transfer whose due has passed but Try refused waits for the next microframe: at now 5.3
    // with earliest due 4 (in microframes), the next pass is at 6.
    if (next) ScheduleService(std::max(*next, NextMicroframe(now)));
  }
  Complete(finished);
  --servicing_;
}

std::vector<UsbPort::Finished> UsbPort::TakeAll(USBD_STATUS usbd, const std::function<bool(const Transfer &)> &match) {
  std::vector<Finished> taken;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (!match(*it)) {
      ++it;
      continue;
    }
    // Caller holds lock_; IRPs whose cancel routine was already taken are dropped from the queue
    // but left to that routine to complete.
    if (TakeOwnership(it->irp)) taken.push_back({it->irp, it->urb, usbd});
    it = queue_.erase(it);
  }
  return taken;
}

// Ownership is settled as a transfer leaves the queue, under the port's lock
// that the cancel routine takes too: clearing the cancel routine makes the
// IRP the port's to complete; finding it already cleared means IoCancelIrp
// has taken the routine, which completes the IRP once it gets the lock. The
// port never looks at an IRP it did not keep this way: once another
// finished transfer's completion routine has run, the IRP may have been
// cancelled, completed, freed or sent again.
bool UsbPort::TakeOwnership(PIRP irp) { return IoSetCancelRoutine(irp, nullptr) != nullptr; }

// Transfers complete at DISPATCH_LEVEL, as from a host controller's DPC.
void UsbPort::Complete(std::vector<Finished> &finished) {
  // Nothing to complete means no IRQL change.
  if (finished.empty()) return;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  for (Finished &f : finished) CompleteNow(f.irp, f.urb, f.usbd);
  KeLowerIrql(old);
}

void UsbPort::Unplug() {
  std::vector<Finished> finished;
  {
    std::lock_guard guard(lock_);
    // Set first so a Queue after the lock is released completes with DEVICE_GONE.
    gone_ = true;
    function_.Unplug();
    finished = TakeAll(USBD_STATUS_DEVICE_GONE, [](const Transfer &) { return true; });
    ClosePipes(std::nullopt);
  }
  Complete(finished);
}

void UsbPort::DeviceChanged() {
  std::lock_guard guard(lock_);
  LONGLONG due = NextMicroframe(KeQueryInterruptTime());
  bool any = false;
  for (Transfer &t : queue_)
    if (t.kind == Kind::BulkIn && t.parked) {
      t.parked = false;
      t.due = due;
      any = true;
    }
  // Only unparked bulk-in transfers need a service pass, all due at the next microframe.
  if (any) ScheduleService(due);
}

void UsbPort::SetCompletionLag(ULONG frames) {
  std::lock_guard guard(lock_);
  completionLag_ = frames;
}

void UsbPort::SetPortCycleHandler(std::function<void()> handler) {
  std::lock_guard guard(lock_);
  onCycle_ = std::move(handler);
}

size_t UsbPort::Outstanding() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

ULONG UsbPort::PortResets() const {
  std::lock_guard guard(lock_);
  return portResets_;
}

ULONG UsbPort::PortCycles() const {
  std::lock_guard guard(lock_);
  return portCycles_;
}

// ---- UsbBus -----------------------------------------------------------------

UsbBus::UsbBus(UsbFunction &function, ULONG portNumber) : port_(std::make_unique<UsbPort>(function, portNumber)) {}
UsbBus::~UsbBus() = default;
PDEVICE_OBJECT UsbBus::PhysicalDeviceObject() const { return port_->Pdo(); }
// Interrupt time in milliseconds, truncated to ULONG, so the frame number wraps.
ULONG UsbBus::CurrentFrame() { return static_cast<ULONG>(KeQueryInterruptTime() / TimeUnitsPerMillisecond); }
void UsbBus::Unplug() { port_->Unplug(); }
void UsbBus::DeviceChanged() { port_->DeviceChanged(); }
void UsbBus::SetCompletionLag(ULONG frames) { port_->SetCompletionLag(frames); }
void UsbBus::WithFunction(const std::function<void()> &work) { port_->WithFunction(work); }
void UsbBus::SetFrameReportOffset(LONG frames) { port_->SetFrameReportOffset(frames); }
void UsbBus::SetPortCycleHandler(std::function<void()> handler) { port_->SetPortCycleHandler(std::move(handler)); }
size_t UsbBus::OutstandingTransfers() const { return port_->Outstanding(); }
ULONG UsbBus::PortResets() const { return port_->PortResets(); }
ULONG UsbBus::PortCycles() const { return port_->PortCycles(); }

}  // namespace Kernel
