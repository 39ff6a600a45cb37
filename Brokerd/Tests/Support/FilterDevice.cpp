// The broker tests' control filter as a kernel module the machine daemon
// loads: the KS requests of every open file go to one ControlFilterScript,
// whose events are the callers' events referenced in the kernel; a test
// scripts it through the requests of FilterDeviceControls.h.
#include <kernel/CallerBuffers.h>
#include <wdm.h>

#include <atomic>
#include <cstring>
#include <string>

#include "FilterDeviceControls.h"

using namespace BrokerTesting;

namespace {

// Turns a caller's handle into a referenced kernel event. The handle is checked as a user-mode
// handle that must grant EVENT_MODIFY_STATE, and any failure gives nullptr; the context is unused.
void *ReferenceEvent(void *, uint64_t handle) {
  PVOID event = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), EVENT_MODIFY_STATE, *ExEventObjectType,
                                              UserMode, &event, nullptr);
  return NT_SUCCESS(status) ? event : nullptr;
}

// Sets the event without a priority boost; FALSE says no wait call follows at once.
void SignalEvent(void *, void *event) { KeSetEvent(static_cast<PRKEVENT>(event), IO_NO_INCREMENT, FALSE); }

// Drops the reference ReferenceEvent took on the event.
void ReleaseEvent(void *, void *event) { ObDereferenceObject(event); }

// The one script every open file shares, created in DriverEntry and deleted in Unload.
ControlFilterScript *script;
// Dispatch routines run on several threads at once.
std::atomic<void *> registeringFile{nullptr};
// The device and its interface's symbolic link, both kept for Unload to undo.
PDEVICE_OBJECT filterDevice;
UNICODE_STRING interfaceLink;

// Maps a script result to the NTSTATUS the caller sees; a value outside the enum falls to
// STATUS_UNSUCCESSFUL.
NTSTATUS StatusOf(FilterResult result) {
  switch (result) {
    case FilterResult::Ok:
      return STATUS_SUCCESS;
    case FilterResult::Unsuccessful:
      return STATUS_UNSUCCESSFUL;
    case FilterResult::BufferTooSmall:
      return STATUS_BUFFER_TOO_SMALL;
    case FilterResult::InvalidBufferSize:
      return STATUS_INVALID_BUFFER_SIZE;
    case FilterResult::InvalidParameter:
      return STATUS_INVALID_PARAMETER;
    case FilterResult::SetNotFound:
      return STATUS_PROPSET_NOT_FOUND;
    case FilterResult::NotFound:
      return STATUS_NOT_FOUND;
    case FilterResult::InvalidFunction:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
  return STATUS_UNSUCCESSFUL;
}

// Completes the request with its status and byte count and returns that same status, so a dispatch
// routine can end with it.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Handles the test's scripting requests, which are buffered: input and output share the system
// buffer, so each case reads what it needs before it writes. A too-short buffer fails with
// STATUS_BUFFER_TOO_SMALL before the script is touched.
NTSTATUS Script(PIRP irp, PIO_STACK_LOCATION stack) {
  void *buffer = irp->AssociatedIrp.SystemBuffer;
  const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case kScriptGetState: {
      if (out < sizeof(FilterState)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      FilterState state = script->State();
      std::memcpy(buffer, &state, sizeof(state));
      return Complete(irp, STATUS_SUCCESS, sizeof(state));
    }
    case kScriptSetState: {
      if (in < sizeof(FilterState)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      FilterState state;
      std::memcpy(&state, buffer, sizeof(state));
      script->SetState(state);
      return Complete(irp, STATUS_SUCCESS);
    }
    case kScriptGetWrites: {
      if (out < sizeof(FilterWriteLog)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      auto *log = static_cast<FilterWriteLog *>(buffer);
      auto writes = script->Writes();
      // Only the first kFilterWriteLogSize (64) writes are copied: with 70 logged, count is 64 and
      // the other 6 stay in the script, unreported. The reply always has the whole log's size.
      log->count = 0;
      for (const FilterWrite &write : writes)
        if (log->count < kFilterWriteLogSize) log->writes[log->count++] = write;
      return Complete(irp, STATUS_SUCCESS, sizeof(FilterWriteLog));
    }
    case kScriptClearWrites:
      script->ClearWrites();
      return Complete(irp, STATUS_SUCCESS);
    case kScriptSignalSettings:
      script->SignalSettings();
      return Complete(irp, STATUS_SUCCESS);
    case kScriptSignalRequest:
      script->SignalRequest();
      return Complete(irp, STATUS_SUCCESS);
    case kScriptSetAutoSignal: {
      ULONG on = 0;
      if (in < sizeof(on)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      std::memcpy(&on, buffer, sizeof(on));
      script->SetAutoSignal(on != 0);
      return Complete(irp, STATUS_SUCCESS);
    }
    case kScriptGetCounters: {
      if (out < sizeof(FilterCounters)) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
      // The three counters are read one call at a time, so they need not come from the same
      // instant.
      FilterCounters counters{script->EnabledEventCount(), script->RefusedEnableCount(), script->FlagAReadCount()};
      std::memcpy(buffer, &counters, sizeof(counters));
      return Complete(irp, STATUS_SUCCESS, sizeof(counters));
    }
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

// Routes by the top 16 bits of the control code. The scripting codes carry 0x22 there
// (FilterScriptControl), so anything but 0x2F goes to Script. The rest go to the shared script
// with the caller's raw input and output pointers and the buffers' addresses in the caller's
// process.
NTSTATUS DispatchControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  if ((code >> 16) != 0x2F) return Script(irp, stack);
  ULONG returned = 0;
  const Kernel::CallerBuffers caller = Kernel::GetCallerBuffers(irp);
  const FilterResult result = script->Control(code, stack->Parameters.DeviceIoControl.Type3InputBuffer,
                                              stack->Parameters.DeviceIoControl.InputBufferLength, irp->UserBuffer,
                                              stack->Parameters.DeviceIoControl.OutputBufferLength, &returned,
                                              caller.input, caller.output);
  // Any successful request whose code is not 0x2F0003 records this file as the registering one,
  // replacing any earlier file; that file's cleanup then drops the events.
  if (result == FilterResult::Ok && code != 0x2F0003) registeringFile = stack->FileObject;
  // A set's value travels in the output; it goes back unchanged.
  const ULONG_PTR information = returned != 0 ? returned : stack->Parameters.DeviceIoControl.OutputBufferLength;
  // A failure reports no bytes. On success, a request that returns 0 bytes into a 4-byte output
  // reports 4.
  return Complete(irp, StatusOf(result), result == FilterResult::Ok ? information : 0);
}

// Any open succeeds; files keep no state of their own here.
NTSTATUS DispatchCreate(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

// The file that registered the events went away (closed, or its process
// died): its events are dropped, as the kernel-streaming layer does.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
  void *file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  // The exchange clears registeringFile only when it holds this file, so the cleanup of any other
  // open file leaves the events registered.
  if (registeringFile.compare_exchange_strong(file, nullptr)) script->ReleaseEvents();
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

// Undoes DriverEntry in reverse: it disables the interface before freeing its link, then deletes
// the device, then the script.
void Unload(PDRIVER_OBJECT) {
  IoSetDeviceInterfaceState(&interfaceLink, FALSE);
  RtlFreeUnicodeString(&interfaceLink);
  IoDeleteDevice(filterDevice);
  delete script;
  script = nullptr;
}

}  // namespace

// Creates the script before the dispatch routines are set, then the device and its enabled
// interface; a failure at either step returns its status.
extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  script = new ControlFilterScript(FilterEventHooks{&ReferenceEvent, &SignalEvent, &ReleaseEvent, nullptr});
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &filterDevice);
  if (!NT_SUCCESS(status)) return status;
  // The reference string counts only its characters, with no terminator: twelve characters make
  // both Length and MaximumLength 24 bytes.
  std::u16string reference = kFilterDeviceReference;
  UNICODE_STRING referenceString{static_cast<USHORT>(reference.size() * sizeof(WCHAR)),
                                 static_cast<USHORT>(reference.size() * sizeof(WCHAR)), reference.data()};
  status = IoRegisterDeviceInterface(filterDevice, &kFilterDeviceCategory, &referenceString, &interfaceLink);
  if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&interfaceLink, TRUE);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(filterDevice);
    return status;
  }
  // Cleared last, so the I/O manager accepts opens only once the interface is registered and
  // enabled.
  filterDevice->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}
