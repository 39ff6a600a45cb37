/*
 * Wraps the USB stack below the driver: it builds and sends IRPs to the lower device object,
 * manages the pipe table and its transfer buffers, and coordinates how completions and stop paths
 * share transfer IRPs. Configure must run first: it sets the bus speed, reads and selects a
 * configuration, then sets interfaces. Every IRP goes down through CallLowerDriver, which holds
 * usbMutex_ across the send, while the remove lock is held around it. Close ends MIDI and
 * isochronous transfers before it frees pipes and descriptors, and only then deconfigures the
 * device. The pipe helpers and the irpLock_ functions serve the isochronous and MIDI code that
 * resubmits and stops transfers.
 */
#include "UsbPipeLayer.h"

#include <cstring>
#include <utility>

#include "KernelTime.h"
#include "PoolTags.h"

namespace {

// Returning STATUS_MORE_PROCESSING_REQUIRED halts completion, so the IRP stays with the sender,
// which waits on the event and then frees it with IoFreeIrp.
NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// A negative value in 100 ns units is a relative timeout for KeWaitForSingleObject; for example,
// 500 ms becomes -5,000,000.
LARGE_INTEGER RelativeMs(LONGLONG ms) {
  LARGE_INTEGER due;
  due.QuadPart = -ms * 10'000;
  return due;
}

constexpr LONGLONG SyncRequestLimitMs = 500;
constexpr LONGLONG MasterCompletionWaitMs = 15;
// How long a stop waits for a pipe's transfers to come back from the bus.
constexpr LONGLONG StopWaitMs = 5000;

}  // namespace

// usbMutex_ serialises every send to the lower driver; completionEvent_ is a notification event
// that CallLowerDriver clears before each wait on it.
UsbPipeLayer::UsbPipeLayer(DeviceRef *owner) : owner_(owner) {
  KeInitializeMutex(&usbMutex_, 0);
  KeInitializeEvent(&completionEvent_, NotificationEvent, FALSE);
  KeInitializeSpinLock(&ringLock_);
  KeInitializeSpinLock(&irpLock_);
}

UsbPipeLayer::~UsbPipeLayer() { ReleaseDescriptors(); }

// Each pointer is swapped to null before it is freed, so the destructor's second call after Close
// finds nulls and frees nothing again.
void UsbPipeLayer::ReleaseDescriptors() {
  if (manufacturer_ != nullptr) ExFreePool(std::exchange(manufacturer_, nullptr));
  if (product_ != nullptr) ExFreePool(std::exchange(product_, nullptr));
  FreeInterfaceCopies();
  for (auto &c : configurations_)
    if (c != nullptr) ExFreePoolWithTag(std::exchange(c, nullptr), DescriptorTag);
  FreePipes();
  if (deviceDescriptor_ != nullptr) ExFreePoolWithTag(std::exchange(deviceDescriptor_, nullptr), DescriptorTag);
}

// Speed is learned first because SetSpeed fixes the per-frame sizes that later buffer allocation
// uses. The status returned is the one from SelectConfiguration.
NTSTATUS UsbPipeLayer::Configure(const InterfaceSelection *selection) {
  QueryBusInterface();
  NTSTATUS status = ReadDescriptors();
  if (!NT_SUCCESS(status)) return status;
  status = SelectConfiguration();
  if (!NT_SUCCESS(status)) return status;
  SetInterfaces(selection);
  return status;
}

// High speed has 8 microframes per 1 ms frame: 8000 packets a second and 32 frames x 8 = 256
// packets per URB, against 16 x 1 = 16 at full speed.
void UsbPipeLayer::SetSpeed(bool highSpeed) {
  highSpeed_ = highSpeed;
  packetsPerSecond_ = highSpeed ? 8000 : 1000;
  maxFramesPerUrb_ = highSpeed ? 32 : 16;
  maxPacketsPerUrb_ = highSpeed ? 256 : 16;
  packetsPerFrame_ = highSpeed ? 8 : 1;
}

PIRP UsbPipeLayer::AllocateIrp() const {
  return IoAllocateIrp(static_cast<CCHAR>(LowerDevice()->StackSize + 1), FALSE);
}

void UsbPipeLayer::QueryBusInterface() {
  PIRP irp = AllocateIrp();
  if (irp == nullptr) return;
  // A PnP IRP must start as STATUS_NOT_SUPPORTED. If the query fails or gives no
  // IsDeviceHighSpeed, the full-speed defaults stay.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
  next->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
  next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
  next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&busInterface_);
  next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
  IoSetCompletionRoutine(irp, &SignalEvent, &event, TRUE, TRUE, TRUE);
  // Without the remove lock nothing is sent, and the speed keeps its current value.
  if (owner_->AcquireRemoveLock()) {
    NTSTATUS status = CallLowerDriver(LowerDevice(), irp, true);
    if (status == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    if (NT_SUCCESS(irp->IoStatus.Status) && busInterface_.IsDeviceHighSpeed != nullptr)
      SetSpeed(busInterface_.IsDeviceHighSpeed(busInterface_.BusContext) != 0);
    owner_->ReleaseRemoveLock();
  }
  IoFreeIrp(irp);
}

// Returns the IRP status, not the URB's own status. If the wait times out after 500 ms, the IRP is
// cancelled and then waited for without a limit, because it can be freed only once SignalEvent has
// run. The call then reports STATUS_IO_TIMEOUT.
NTSTATUS UsbPipeLayer::SubmitUrbSync(PURB urb) {
  PIRP irp = AllocateIrp();
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  IoSetCompletionRoutine(irp, &SignalEvent, &event, TRUE, TRUE, TRUE);
  if (!owner_->AcquireRemoveLock()) {
    IoFreeIrp(irp);
    return STATUS_UNSUCCESSFUL;
  }
  NTSTATUS status = CallLowerDriver(LowerDevice(), irp, true);
  if (status == STATUS_PENDING) {
    LARGE_INTEGER limit = RelativeMs(SyncRequestLimitMs);
    if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &limit) == STATUS_TIMEOUT) {
      IoCancelIrp(irp);
      KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      status = STATUS_IO_TIMEOUT;
    } else {
      status = irp->IoStatus.Status;
    }
  } else {
    status = irp->IoStatus.Status;
  }
  owner_->ReleaseRemoveLock();
  IoFreeIrp(irp);
  return status;
}

// While high-speed audio streams, a timed request waits for the next master
// completion so that it does not delay an isochronous resubmission.
NTSTATUS UsbPipeLayer::CallLowerDriver(PDEVICE_OBJECT lower, PIRP irp, bool timed) {
  KeWaitForSingleObject(&usbMutex_, Executive, KernelMode, FALSE, nullptr);
  if (highSpeed_ && ReadBooleanAcquire(&isoStreaming_) && timed && KeGetCurrentIrql() == PASSIVE_LEVEL) {
    // The elapsed time is in 10 µs units, so the threshold (m - 3) * 100 is m - 3 ms. With 8 ms
    // per URB, m = 7, and a request sent more than 4 ms after the last completion waits up to 15
    // ms for the next one. With 1 or 2 ms per URB, m = 1 and the threshold is negative, so the
    // request always waits.
    LONGLONG elapsed = (static_cast<LONGLONG>(QueryTime100ns()) - ReadAcquire64(&lastCompletionTime_)) / 100;
    LONGLONG m = millisecondsPerUrb_ > 1 ? millisecondsPerUrb_ - 1 : millisecondsPerUrb_;
    if (elapsed > (m - 3) * 100) {
      KeClearEvent(&completionEvent_);
      LARGE_INTEGER limit = RelativeMs(MasterCompletionWaitMs);
      KeWaitForSingleObject(&completionEvent_, Executive, KernelMode, FALSE, &limit);
    }
  }
  // The mutex is still held here, so sends from different threads reach the lower driver one at a
  // time.
  NTSTATUS status = IofCallDriver(lower, irp);
  KeReleaseMutex(&usbMutex_, FALSE);
  return status;
}

// Transfers in flight use the pipe table that closing frees: they end first,
// MIDI OUT sends too when MIDI IN never ran.
NTSTATUS UsbPipeLayer::Close() {
  if (ReadBooleanAcquire(&isoStreaming_)) StopIso();
  StopMidiIn();
  // This must run before ReleaseDescriptors, which frees the pipes and sets pipeCount_ to 0.
  for (ULONG i = 0; i < pipeCount_; ++i)
    if (IsUsableMidiPipe(pipes_[i]) && !pipes_[i]->IsIn()) EndMidiOut(pipes_[i]);
  ReleaseDescriptors();
  return Deconfigure();
}

// An empty select-configuration puts the device into the unconfigured state.
NTSTATUS UsbPipeLayer::Deconfigure() {
  // The URB is sized only up to the Interface field, and the memset leaves its configuration
  // descriptor null, which makes the request deconfigure the device. The local state is reset
  // whatever status comes back.
  auto *urb =
      static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, offsetof(_URB_SELECT_CONFIGURATION, Interface), UrbTag));
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(urb, 0, offsetof(_URB_SELECT_CONFIGURATION, Interface));
  urb->UrbHeader.Length = offsetof(_URB_SELECT_CONFIGURATION, Interface);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  NTSTATUS status = SubmitUrbSync(urb);
  ExFreePoolWithTag(urb, UrbTag);
  configurationHandle_ = nullptr;
  hasSelection_ = false;
  pipeCount_ = 0;
  return status;
}

void UsbPipeLayer::FreePipes() {
  // Packets appended but never flushed go with their pipe.
  if (pendingMidiOut_ != nullptr) FreeMidiTransfer(std::exchange(pendingMidiOut_, nullptr));
  // All MaxPipes entries are scanned, not just pipeCount_, so an entry past the count is freed
  // too.
  for (auto &pipe : pipes_) {
    if (pipe == nullptr) continue;
    FreeTransferBuffers(pipe);
    ExFreePoolWithTag(std::exchange(pipe, nullptr), PipeTag);
  }
  pipeCount_ = 0;
}

void UsbPipeLayer::FreeInterfaceCopies() {
  if (interfaceCopies_ == nullptr) return;
  for (ULONG i = 0; i < interfaceCopyCount_; ++i)
    if (interfaceCopies_[i] != nullptr) ExFreePool(interfaceCopies_[i]);
  // The array carries InfoTag, while its entries are freed untagged.
  ExFreePoolWithTag(std::exchange(interfaceCopies_, nullptr), InfoTag);
  interfaceCopyCount_ = 0;
}

UsbPipe *UsbPipeLayer::NewPipe(const USBD_PIPE_INFORMATION &info, ULONG interfaceNumber, ULONG channelBase) {
  auto *pipe = static_cast<UsbPipe *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbPipe), PipeTag));
  if (pipe == nullptr) return nullptr;
  // Zeroing starts the counters, master flag, format and transfer pointers at 0. doneEvent starts
  // unsignalled for WaitForPipe.
  std::memset(pipe, 0, sizeof *pipe);
  pipe->info = info;
  pipe->interfaceNumber = interfaceNumber;
  pipe->channelBase = channelBase;
  pipe->layer = this;
  KeInitializeEvent(&pipe->doneEvent, NotificationEvent, FALSE);
  return pipe;
}

NTSTATUS UsbPipeLayer::AllocateTransferBuffers(UsbPipe *pipe) {
  // At full speed with a 196-byte packet: bytesPerFrame = 196 and perUrb = 3136. IN gets one pool
  // block of 15 x 3136. OUT gets contiguous memory below 4 GB with each slot rounded up to a page,
  // 15 x 4096 = 61440 bytes.
  pipe->bytesPerFrame = packetsPerFrame_ * pipe->info.MaximumPacketSize;
  ULONG perUrb = pipe->bytesPerFrame * maxFramesPerUrb_;
  if (pipe->IsIn()) {
    pipe->bufferBase = ExAllocatePoolWithTag(NonPagedPool, static_cast<SIZE_T>(perUrb) * UrbSlots, DataTag);
  } else {
    PHYSICAL_ADDRESS highest;
    highest.QuadPart = 0xFFFFFFFF;
    pipe->bufferBase = MmAllocateContiguousMemory(UrbSlots * ROUND_TO_PAGES(perUrb), highest);
  }
  std::memset(pipe->transferBuffers, 0, sizeof pipe->transferBuffers);
  return pipe->bufferBase != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void UsbPipeLayer::FreeTransferBuffers(UsbPipe *pipe) {
  if (pipe->bufferBase != nullptr) {
    // The free follows the same IsIn test that chose the allocator.
    if (pipe->IsIn())
      ExFreePoolWithTag(pipe->bufferBase, DataTag);
    else
      MmFreeContiguousMemory(pipe->bufferBase);
  }
  pipe->bufferBase = nullptr;
  std::memset(pipe->transferBuffers, 0, sizeof pipe->transferBuffers);
}

UsbPipe *UsbPipeLayer::FindInPipe() const {
  // The scan runs backwards, so the highest-indexed formatted pipe wins. FindMasterPipe prefers IN
  // over OUT.
  for (ULONG i = pipeCount_; i-- > 0;)
    if (pipes_[i] != nullptr && pipes_[i]->format.hasFormat && pipes_[i]->IsIn()) return pipes_[i];
  return nullptr;
}

UsbPipe *UsbPipeLayer::FindOutPipe() const {
  for (ULONG i = pipeCount_; i-- > 0;)
    if (pipes_[i] != nullptr && pipes_[i]->format.hasFormat && !pipes_[i]->IsIn()) return pipes_[i];
  return nullptr;
}

UsbPipe *UsbPipeLayer::FindMasterPipe() const {
  UsbPipe *in = FindInPipe();
  return in != nullptr ? in : FindOutPipe();
}

void UsbPipeLayer::CancelTransferIrp(PIRP &irp, LONG &holds) {
  KIRQL old;
  KeAcquireSpinLock(&irpLock_, &old);
  PIRP held = irp;
  // The hold is taken under the lock and the cancel is made outside it. On release, only the last
  // holder frees the IRP, and only if the completion has meanwhile cleared the transfer's pointer
  // through EndTransferIrp. A reused IRP still equals `held` and is left alone.
  if (held != nullptr) ++holds;
  KeReleaseSpinLock(&irpLock_, old);
  if (held == nullptr) return;
  IoCancelIrp(held);
  KeAcquireSpinLock(&irpLock_, &old);
  bool endedMeanwhile = --holds == 0 && irp != held;
  KeReleaseSpinLock(&irpLock_, old);
  if (endedMeanwhile) IoFreeIrp(held);
}

void UsbPipeLayer::EndTransferIrp(PIRP &irp, LONG &holds) {
  KIRQL old;
  KeAcquireSpinLock(&irpLock_, &old);
  // The pointer is cleared before the free, so a later canceller finds null. A held IRP is left
  // for the canceller to free.
  PIRP ended = std::exchange(irp, nullptr);
  bool held = holds != 0;
  KeReleaseSpinLock(&irpLock_, old);
  if (ended != nullptr && !held) IoFreeIrp(ended);
}

bool UsbPipeLayer::ReuseIrpWhile(PIRP irp, const volatile BOOLEAN &running) {
  KIRQL old;
  KeAcquireSpinLock(&irpLock_, &old);
  // A false return leaves the IRP untouched, and the caller must end it instead.
  bool reuse = ReadBooleanAcquire(&running) != FALSE;
  if (reuse) IoReuseIrp(irp, STATUS_SUCCESS);
  KeReleaseSpinLock(&irpLock_, old);
  return reuse;
}

void UsbPipeLayer::StopUnderIrpLock(volatile BOOLEAN &running) {
  KIRQL old;
  KeAcquireSpinLock(&irpLock_, &old);
  WriteBooleanRelease(&running, FALSE);
  KeReleaseSpinLock(&irpLock_, old);
}

bool UsbPipeLayer::WaitForPipe(UsbPipe *pipe) {
  // MIDI OUT pipes count in midiOutPending; every other pipe counts in outstanding.
  volatile LONG &count = pipe->format.isMidi && !pipe->IsIn() ? pipe->midiOutPending : pipe->outstanding;
  // The event may still be set from an earlier time the count touched 0:
  // cleared first, it is set again only by the count reaching 0 from here.
  if (ReadAcquire(&count) > 0) {
    KeClearEvent(&pipe->doneEvent);
    LARGE_INTEGER limit = RelativeMs(StopWaitMs);
    // This re-read catches a count that reached 0 between the first read and the clear, whose
    // signal the clear erased; without it the stop would wait the full 5 s.
    if (ReadAcquire(&count) > 0) KeWaitForSingleObject(&pipe->doneEvent, Executive, KernelMode, FALSE, &limit);
  }
  LONG left = ReadAcquire(&count);
  if (left == 0) return true;
  DbgPrint("Tavra: endpoint 0x%02X still has %ld transfers out after %lld ms; they stay allocated\n",
           pipe->info.EndpointAddress, static_cast<long>(left), static_cast<long long>(StopWaitMs));
  // A false return means transfers are still out, so the caller must not free this pipe's buffers.
  return false;
}
