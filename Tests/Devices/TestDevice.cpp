// A device for the device I/O tests, loaded by the machine daemon as a kernel
// module. Per open file it can run one stream: two client buffers locked and
// mapped, two client events referenced, and a 1 ms timer whose DPC writes the
// next period's ramp and sets that buffer's event once the client has
// answered the previous period. It also holds requests pending until they
// are released, cancelled or cleaned up.
#include <wdm.h>

#include <kernel/Pool.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include <sched.h>

#include "TestDeviceIoctls.h"

namespace {

// Pool tag for every allocation here: each stream and each file context. Every free passes the
// same tag.
constexpr ULONG kTag = Kernel::PoolTag("TsDv");

// A running stream, placed in nonpaged pool with placement new. Index i of mdls, samples and
// events belongs to client buffer i, and period p uses index p & 1, so periods alternate between
// the two buffers.
struct Stream {
  KTIMER timer;
  KDPC dpc;
  PMDL mdls[2] = {};
  uint32_t *samples[2] = {};
  PKEVENT events[2] = {};
  uint32_t frames = 0;
  std::atomic<uint32_t> next{0};        // the period the next tick delivers
  // Starts true, so the first tick delivers period 0 without waiting for an answer.
  std::atomic<bool> answered{true};     // the last delivered period was taken
  std::atomic<int64_t> signalledAt{0};  // host steady clock at the last event, ns
};

// Lives in the file object's FsContext from create to close. A null stream means none runs on that
// file.
struct FileContext {
  Stream *stream = nullptr;
};

// Counters returned by IOCTL_TEST_STATS. The streams, pended and waiting counters go up and down;
// the others only grow.
struct Stats {
  std::atomic<uint32_t> opens{0}, cleanups{0}, closes{0}, streams{0}, pended{0}, faults{0}, waiting{0};
};

Stats stats;
// Guards pendedIrps, the list of held requests linked through Tail.Overlay.ListEntry.
KSPIN_LOCK pendedLock;
// A notification event: Release sets it, and the last Wait to leave clears it.
KEVENT waitReleased;
LIST_ENTRY pendedIrps;
// Both are created in DriverEntry and torn down in Unload.
PDEVICE_OBJECT testDevice;
UNICODE_STRING interfaceLink;

// Latency is measured on the host's steady clock, which the benchmark's
// comparisons use too (the kernel clock moves in 1 ms frames).
int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns the FileContext that DispatchCreate stored in the request's file object.
FileContext *ContextOf(PIRP irp) {
  auto *file = static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return static_cast<FileContext *>(file->FsContext);
}

// Returns the status it completed with, so dispatch routines can return the call directly.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The DPC: never waits. A client that has not answered yet gets no new period.
void Tick(PKDPC, PVOID context, PVOID, PVOID) {
  auto *stream = static_cast<Stream *>(context);
  // The exchange clears the flag and returns its old value. A client that is late loses ticks, but
  // never skips a period.
  if (!stream->answered.exchange(false)) return;
  uint32_t period = stream->next.load();
  uint32_t *samples = stream->samples[period & 1];
  // Example: with frames 4, period 3 writes 12, 13, 14, 15 into samples[1].
  for (uint32_t i = 0; i < stream->frames; ++i) samples[i] = period * stream->frames + i;
  // next is advanced before the event is set, so an answer that follows the event already sees
  // period + 1 == next.
  stream->next.store(period + 1);
  stream->signalledAt.store(SteadyNanoseconds());
  KeSetEvent(stream->events[period & 1], IO_NO_INCREMENT, FALSE);
}

// Also undoes a partly built stream from StartStream. Each pointer starts null, so only the steps
// that succeeded are undone: unmap when mapped, unlock and free when an MDL exists, dereference
// when an event was referenced.
void FreeStream(Stream *stream) {
  for (int i = 0; i < 2; ++i) {
    if (stream->mdls[i] != nullptr) {
      if (stream->samples[i] != nullptr) MmUnmapLockedPages(stream->samples[i], stream->mdls[i]);
      MmUnlockPages(stream->mdls[i]);
      IoFreeMdl(stream->mdls[i]);
    }
    if (stream->events[i] != nullptr) ObDereferenceObject(stream->events[i]);
  }
  // The object was built with placement new, so it is destroyed explicitly before its storage is
  // freed.
  stream->~Stream();
  ExFreePoolWithTag(stream, kTag);
}

void StopStream(FileContext *context) {
  Stream *stream = context->stream;
  if (stream == nullptr) return;
  // The context is cleared first, so a later BufferReady or a second stop finds no stream.
  context->stream = nullptr;
  KeCancelTimer(&stream->timer);
  // Cancelling the timer stops new ticks, but a DPC already queued or running could still touch
  // the stream. The flush waits for it before the free.
  KeFlushQueuedDpcs();
  FreeStream(stream);
  --stats.streams;
}

// Locks and maps buffer index for frames 32-bit samples; frames 65536 means 262144 bytes. A probe
// failure is caught as NTSTATUS_EXCEPTION, and the MDL is then freed without being stored.
NTSTATUS LockBuffer(Stream *stream, int index, uint64_t address) {
  ULONG bytes = stream->frames * sizeof(uint32_t);
  PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(address), bytes, FALSE, FALSE, nullptr);
  if (mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  try {
    MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
  } catch (const NTSTATUS_EXCEPTION &e) {
    IoFreeMdl(mdl);
    return e.Status;
  }
  // The MDL is stored before mapping, so FreeStream still unlocks and frees it if the mapping
  // fails.
  stream->mdls[index] = mdl;
  stream->samples[index] = static_cast<uint32_t *>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  return stream->samples[index] != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

// The input arrives as Type3InputBuffer and is copied once into start; every later check uses the
// copy.
NTSTATUS StartStream(PIRP irp, const IO_STACK_LOCATION *stack) {
  FileContext *context = ContextOf(irp);
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(TestStart)) return STATUS_BUFFER_TOO_SMALL;
  // Only one stream is allowed per open file.
  if (context->stream != nullptr) return STATUS_INVALID_DEVICE_STATE;
  TestStart start;
  std::memcpy(&start, stack->Parameters.DeviceIoControl.Type3InputBuffer, sizeof start);
  if (start.frames == 0 || start.frames > 65536) return STATUS_INVALID_PARAMETER;
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Stream), kTag);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto *stream = new (memory) Stream;
  stream->frames = start.frames;
  NTSTATUS status = STATUS_SUCCESS;
  // Both buffers are locked first, then both events referenced. Each loop stops at the first
  // failure.
  for (int i = 0; i < 2 && NT_SUCCESS(status); ++i) status = LockBuffer(stream, i, start.buffers[i]);
  for (int i = 0; i < 2 && NT_SUCCESS(status); ++i)
    status =
        ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(start.events[i]), EVENT_MODIFY_STATE, *ExEventObjectType,
                                  UserMode, reinterpret_cast<PVOID *>(&stream->events[i]), nullptr);
  if (!NT_SUCCESS(status)) {
    FreeStream(stream);
    return status;
  }
  // The stream is published and counted only after every step has succeeded.
  context->stream = stream;
  ++stats.streams;
  KeInitializeDpc(&stream->dpc, Tick, stream);
  KeInitializeTimerEx(&stream->timer, NotificationTimer);
  LARGE_INTEGER due;
  // A negative due time is relative, in 100 ns units: -10000 means 1 ms from now. The period
  // argument of 1 ms repeats the timer.
  due.QuadPart = -10000;
  KeSetTimerEx(&stream->timer, due, 1, &stream->dpc);
  return STATUS_SUCCESS;
}

NTSTATUS BufferReady(PIRP irp, const IO_STACK_LOCATION *stack) {
  Stream *stream = ContextOf(irp)->stream;
  if (stream == nullptr) return STATUS_INVALID_DEVICE_STATE;
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(TestPeriod)) return STATUS_BUFFER_TOO_SMALL;
  auto *answer = static_cast<const TestPeriod *>(irp->AssociatedIrp.SystemBuffer);
  // An answer is accepted only while the last delivered period is still unanswered, and only for
  // that period. After period 5 is delivered, next is 6, so only 5 is accepted; anything else
  // counts as a fault.
  if (stream->answered.load() || answer->period + 1 != stream->next.load()) {
    ++stats.faults;
    return STATUS_INVALID_PARAMETER;
  }
  stream->answered.store(true);
  // With METHOD_BUFFERED the output shares the system buffer with the input. The latency therefore
  // overwrites the TestPeriod that was just read.
  if (stack->Parameters.DeviceIoControl.OutputBufferLength >= sizeof(uint64_t)) {
    auto nanoseconds = static_cast<uint64_t>(SteadyNanoseconds() - stream->signalledAt.load());
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &nanoseconds, sizeof nanoseconds);
    irp->IoStatus.Information = sizeof nanoseconds;
  }
  return STATUS_SUCCESS;
}

void CancelPended(PDEVICE_OBJECT, PIRP irp) {
  // The routine is entered holding the cancel spin lock. That lock is dropped first, then the
  // request is unlinked under pendedLock.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(&pendedLock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&pendedLock, irql);
  --stats.pended;
  Complete(irp, STATUS_CANCELLED);
}

NTSTATUS Pend(PIRP irp) {
  // The request is marked pending before it is queued. Every path returns STATUS_PENDING, even
  // when the request is completed here.
  IoMarkIrpPending(irp);
  KIRQL irql;
  KeAcquireSpinLock(&pendedLock, &irql);
  InsertTailList(&pendedIrps, &irp->Tail.Overlay.ListEntry);
  ++stats.pended;
  IoSetCancelRoutine(irp, CancelPended);
  // If the request was cancelled before the routine was set, whoever clears the routine first
  // completes it. A non-null result means this path won. A null result means CancelPended has run
  // or will run, and it removes the request itself.
  bool cancelled = irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr;
  if (cancelled) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    --stats.pended;
  }
  KeReleaseSpinLock(&pendedLock, irql);
  // Completion happens outside the spin lock.
  if (cancelled) Complete(irp, STATUS_CANCELLED);
  return STATUS_PENDING;
}

// Completes every held request whose cancel routine it can still take back.
NTSTATUS Release() {
  // Requests are moved to a local list under the lock and completed only after the lock is
  // released.
  LIST_ENTRY released;
  InitializeListHead(&released);
  KIRQL irql;
  KeAcquireSpinLock(&pendedLock, &irql);
  for (PLIST_ENTRY entry = pendedIrps.Flink; entry != &pendedIrps;) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    entry = entry->Flink;
    // A null result means CancelPended owns this request, so it stays listed for that routine to
    // unlink.
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) continue;
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    InsertTailList(&released, &irp->Tail.Overlay.ListEntry);
    --stats.pended;
  }
  KeReleaseSpinLock(&pendedLock, irql);
  // Sets the event, so every Wait now in progress returns.
  KeSetEvent(&waitReleased, IO_NO_INCREMENT, FALSE);
  while (!IsListEmpty(&released)) {
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(&released), IRP, Tail.Overlay.ListEntry);
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    // The marker is written only when the output holds 4 bytes. Information is then 4, otherwise
    // 0.
    if (length >= sizeof(uint32_t)) std::memcpy(irp->AssociatedIrp.SystemBuffer, &kReleasedMarker, sizeof(uint32_t));
    Complete(irp, STATUS_SUCCESS, length >= sizeof(uint32_t) ? sizeof(uint32_t) : 0);
  }
  return STATUS_SUCCESS;
}

// The last waiter to leave re-arms the wait for the next test step.
NTSTATUS Wait(PIRP irp, const IO_STACK_LOCATION *stack) {
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(TestWait)) return STATUS_BUFFER_TOO_SMALL;
  auto *input = static_cast<const TestWait *>(irp->AssociatedIrp.SystemBuffer);
  LARGE_INTEGER timeout;
  // A relative timeout in 100 ns units: 250 ms gives -2500000.
  timeout.QuadPart = -10000LL * input->milliseconds;
  ++stats.waiting;
  NTSTATUS status = KeWaitForSingleObject(&waitReleased, Executive, KernelMode, FALSE, &timeout);
  // The decrement yields the new value, so only the thread that brings the count to zero clears
  // the event.
  if (--stats.waiting == 0) KeClearEvent(&waitReleased);
  // A timeout is reported as success, just like a release.
  return status == STATUS_TIMEOUT ? STATUS_SUCCESS : status;
}

NTSTATUS SetClientEvent(PIRP irp, const IO_STACK_LOCATION *stack) {
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(TestHandle)) return STATUS_BUFFER_TOO_SMALL;
  auto *input = static_cast<const TestHandle *>(irp->AssociatedIrp.SystemBuffer);
  PKEVENT event = nullptr;
  // The reference succeeds only for an event handle from the client's handle table that grants
  // modify access. The event is dropped right after it is set.
  NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(input->handle), EVENT_MODIFY_STATE,
                                              *ExEventObjectType, UserMode, reinterpret_cast<PVOID *>(&event), nullptr);
  if (!NT_SUCCESS(status)) return status;
  KeSetEvent(event, IO_NO_INCREMENT, FALSE);
  ObDereferenceObject(event);
  return STATUS_SUCCESS;
}

NTSTATUS LockRange(PIRP irp, const IO_STACK_LOCATION *stack) {
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(TestRange)) return STATUS_BUFFER_TOO_SMALL;
  auto *range = static_cast<const TestRange *>(irp->AssociatedIrp.SystemBuffer);
  PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(range->address), range->length, FALSE, FALSE, nullptr);
  if (mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = STATUS_SUCCESS;
  try {
    // The probe checks that the range is writable and locks it, then it is unlocked at once. A
    // fault becomes the returned status, and the MDL is freed on both paths.
    MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
    MmUnlockPages(mdl);
  } catch (const NTSTATUS_EXCEPTION &e) {
    status = e.Status;
  }
  IoFreeMdl(mdl);
  return status;
}

// METHOD_NEITHER: copies from the raw input to the raw output, up to the smaller length. Ten bytes
// in with 4 bytes of room copies 4.
NTSTATUS Echo(PIRP irp, const IO_STACK_LOCATION *stack) {
  ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG room = stack->Parameters.DeviceIoControl.OutputBufferLength;
  ULONG copied = length < room ? length : room;
  if (copied != 0) std::memcpy(irp->UserBuffer, stack->Parameters.DeviceIoControl.Type3InputBuffer, copied);
  irp->IoStatus.Information = copied;
  return STATUS_SUCCESS;
}

NTSTATUS WriteStats(PIRP irp, const IO_STACK_LOCATION *stack) {
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(TestStats)) return STATUS_BUFFER_TOO_SMALL;
  // Each counter is loaded separately, so the snapshot is not taken at a single instant.
  TestStats out{stats.opens, stats.cleanups, stats.closes, stats.streams, stats.pended, stats.faults, stats.waiting};
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &out, sizeof out);
  irp->IoStatus.Information = sizeof out;
  return STATUS_SUCCESS;
}

NTSTATUS WriteScheduling(PIRP irp, const IO_STACK_LOCATION *stack) {
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(TestScheduling)) return STATUS_BUFFER_TOO_SMALL;
  sched_param param{};
  sched_getparam(0, &param);
  // Pid 0 means the calling thread. The reset-on-fork flag is masked out so the policy compares as
  // a plain value.
  TestScheduling out{sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, param.sched_priority};
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &out, sizeof out);
  irp->IoStatus.Information = sizeof out;
  return STATUS_SUCCESS;
}

NTSTATUS DispatchControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Information starts at 0. Handlers that write output set it, and it is passed on to Complete.
  irp->IoStatus.Information = 0;
  NTSTATUS status;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_TEST_START:
      status = StartStream(irp, stack);
      break;
    case IOCTL_TEST_BUFFER_READY:
      status = BufferReady(irp, stack);
      break;
    case IOCTL_TEST_STOP:
      StopStream(ContextOf(irp));
      status = STATUS_SUCCESS;
      break;
    case IOCTL_TEST_PEND:
      // Held requests return without being completed here.
      return Pend(irp);
    case IOCTL_TEST_RELEASE:
      status = Release();
      break;
    case IOCTL_TEST_STATS:
      status = WriteStats(irp, stack);
      break;
    case IOCTL_TEST_SET_EVENT:
      status = SetClientEvent(irp, stack);
      break;
    case IOCTL_TEST_LOCK:
      status = LockRange(irp, stack);
      break;
    case IOCTL_TEST_ECHO:
      status = Echo(irp, stack);
      break;
    case IOCTL_TEST_WAIT:
      status = Wait(irp, stack);
      break;
    case IOCTL_TEST_SCHEDULING:
      status = WriteScheduling(irp, stack);
      break;
    case IOCTL_TEST_OVERFLOW: {
      ULONG room = stack->Parameters.DeviceIoControl.OutputBufferLength;
      if (room != 0) std::memset(irp->AssociatedIrp.SystemBuffer, kOverflowByte, room);
      // All of the room is reported as written, alongside the warning status.
      irp->IoStatus.Information = room;
      status = STATUS_BUFFER_OVERFLOW;
      break;
    }
    default:
      status = STATUS_INVALID_DEVICE_REQUEST;
  }
  return Complete(irp, status, irp->IoStatus.Information);
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT, PIRP irp) {
  auto *file = static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject);
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FileContext), kTag);
  // On allocation failure the open fails and FsContext is never set.
  if (memory == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  file->FsContext = new (memory) FileContext;
  ++stats.opens;
  return Complete(irp, STATUS_SUCCESS);
}

// The last handle is gone (closed, or its process died): the stream stops,
// which unlocks the buffers and drops the events.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
  StopStream(ContextOf(irp));
  ++stats.cleanups;
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT, PIRP irp) {
  // FileContext has only a pointer member, so its storage is freed without a destructor call.
  // Cleanup has already stopped any stream.
  ExFreePoolWithTag(ContextOf(irp), kTag);
  ++stats.closes;
  return Complete(irp, STATUS_SUCCESS);
}

void Unload(PDRIVER_OBJECT) {
  // The interface is disabled before its link is freed and the device deleted.
  IoSetDeviceInterfaceState(&interfaceLink, FALSE);
  RtlFreeUnicodeString(&interfaceLink);
  IoDeleteDevice(testDevice);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // The globals are set up before the dispatch routines or the device exist, so no request can
  // find them uninitialised.
  KeInitializeSpinLock(&pendedLock);
  KeInitializeEvent(&waitReleased, NotificationEvent, FALSE);
  InitializeListHead(&pendedIrps);
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &testDevice);
  if (!NT_SUCCESS(status)) return status;
  std::u16string reference = kTestDeviceReference;
  // The UNICODE_STRING points into the local u16string. Length and MaximumLength are equal, so no
  // terminator is counted.
  UNICODE_STRING referenceString{static_cast<USHORT>(reference.size() * sizeof(WCHAR)),
                                 static_cast<USHORT>(reference.size() * sizeof(WCHAR)), reference.data()};
  status = IoRegisterDeviceInterface(testDevice, &kTestDeviceCategory, &referenceString, &interfaceLink);
  if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&interfaceLink, TRUE);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(testDevice);
    return status;
  }
  // Clearing the initializing flag lets opens reach the device.
  testDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}
