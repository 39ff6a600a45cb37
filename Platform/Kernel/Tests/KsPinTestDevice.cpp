// The pin test minidriver as a kernel module the machine daemon loads
// (TAVRA_KERNEL_MODULES), for programs in the machine: one device on a bus
// of its own, started at load, publishing the test filter through a
// run-time factory (reference string "PINFILTER") whose interface key has
// "FriendlyName" = kFriendlyName.
// - Pin 0 hands out a byte ramp (0, 1, ... 255, 0, ...) that continues
//   across frames: a 1 ms timer asks it to process, and Process fills every
//   frame waiting and lets it complete with DataUsed = FrameExtent.
// - Pin 1 takes frames in and checks that their data continues the same
//   ramp from 0; a frame that does not completes with kRampBroken.
// Each pin's ramp starts again when the pin is created.
#include <wdm.h>

#include <ks.h>
#include <ksmedia.h>

#include <kernel/PnpRequest.h>

#include "KsPinTestDriver.h"

using namespace KsPinTest;

namespace {

DRIVER_OBJECT busDriver;
PDEVICE_OBJECT pdo;
PDRIVER_UNLOAD ksUnload;
KTIMER timer;
KDPC timerDpc;
// Orders the timer's look at pin 0 against the pin's close.
KSPIN_LOCK pinLock;
UCHAR next[kPinCount];  // each pin's next ramp byte, on its processing DPC

NTSTATUS CompleteBusRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

void AskOutPin(PKDPC, PVOID, PVOID, PVOID) {
  KeAcquireSpinLockAtDpcLevel(&pinLock);
  if (PKSPIN pin = TheLog().pins[kOut]) KsPinAttemptProcessing(pin, TRUE);
  KeReleaseSpinLockFromDpcLevel(&pinLock);
}

// The pin is forgotten before it goes, and its next instance's ramp starts
// at 0.
void Forget(PKSPIN pin) {
  KIRQL irql;
  KeAcquireSpinLock(&pinLock, &irql);
  TheLog().pins[pin->Id] = nullptr;
  next[pin->Id] = 0;
  KeReleaseSpinLock(&pinLock, irql);
}

// Every frame at the leading edge, in order.
void ProcessFrames(PKSPIN pin) {
  for (PKSSTREAM_POINTER edge; (edge = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED));) {
    UCHAR &ramp = next[pin->Id];
    bool intact = true;
    ULONG bytes = pin->Id == kOut ? edge->OffsetOut.Remaining : edge->OffsetIn.Remaining;
    PUCHAR data = pin->Id == kOut ? edge->OffsetOut.Data : edge->OffsetIn.Data;
    for (ULONG i = 0; i < bytes; ++i, ++ramp) {
      if (pin->Id == kOut)
        data[i] = ramp;
      else
        intact = intact && data[i] == ramp;
    }
    if (!intact) {
      PKSSTREAM_POINTER clone = nullptr;
      if (NT_SUCCESS(KsStreamPointerClone(edge, nullptr, 0, &clone))) {
        KsStreamPointerSetStatusCode(clone, static_cast<NTSTATUS>(kRampBroken));
        KsStreamPointerDelete(clone);
      }
    }
    NTSTATUS advanced = pin->Id == kOut ? KsStreamPointerAdvanceOffsets(edge, 0, bytes, TRUE)
                                        : KsStreamPointerAdvanceOffsets(edge, bytes, 0, TRUE);
    if (advanced == STATUS_DEVICE_NOT_READY) break;
  }
}

// The test filter's factory, its interface enabled and named.
NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
  PKSFILTERFACTORY factory = nullptr;
  WCHAR reference[] = u"PINFILTER";
  NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilter, reference, nullptr,
                                          KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
  if (!NT_SUCCESS(status)) return status;
  HANDLE key = nullptr;
  status = IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory), KEY_WRITE, &key);
  if (!NT_SUCCESS(status)) return status;
  std::u16string valueName = u"FriendlyName";
  auto nameBytes = static_cast<USHORT>(valueName.size() * sizeof(WCHAR));
  UNICODE_STRING name{nameBytes, nameBytes, valueName.data()};
  std::u16string friendly = kFriendlyName;
  status =
      ZwSetValueKey(key, &name, 0, REG_SZ, friendly.data(), static_cast<ULONG>((friendly.size() + 1) * sizeof(WCHAR)));
  ZwClose(key);
  if (!NT_SUCCESS(status)) return status;
  return KsFilterFactorySetDeviceClassesState(factory, TRUE);
}

KSDEVICE_DISPATCH MakeDeviceDispatch() {
  KSDEVICE_DISPATCH dispatch{};
  dispatch.Start = &Start;
  return dispatch;
}
const KSDEVICE_DISPATCH kDeviceDispatch = MakeDeviceDispatch();
const KSDEVICE_DESCRIPTOR kDevice = {&kDeviceDispatch, 0, nullptr, KSDEVICE_DESCRIPTOR_VERSION, 0};

void Unload(PDRIVER_OBJECT driver) {
  KeCancelTimer(&timer);
  KeFlushQueuedDpcs();
  PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
  Kernel::SendPnpRequest(top, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
  Kernel::SendPnpRequest(IoGetAttachedDevice(pdo), IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
  IoDeleteDevice(pdo);
  if (ksUnload != nullptr) ksUnload(driver);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING registryPath) {
  Log &log = TheLog();
  log.process = [](PKSPIN pin) { ProcessFrames(pin); };
  log.closing = [](PKSPIN pin) { Forget(pin); };
  KeInitializeSpinLock(&pinLock);
  NTSTATUS status = KsInitializeDriver(driver, registryPath, &kDevice);
  if (!NT_SUCCESS(status)) return status;
  busDriver.MajorFunction[IRP_MJ_PNP] = &CompleteBusRequest;
  busDriver.MajorFunction[IRP_MJ_POWER] = &CompleteBusRequest;
  status = IoCreateDevice(&busDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo);
  if (!NT_SUCCESS(status)) return status;
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  status = driver->DriverExtension->AddDevice(driver, pdo);
  if (NT_SUCCESS(status)) status = Kernel::SendPnpRequest(IoGetAttachedDevice(pdo), IRP_MJ_PNP, IRP_MN_START_DEVICE);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(pdo);
    return status;
  }
  ksUnload = driver->DriverUnload;
  driver->DriverUnload = &Unload;
  KeInitializeDpc(&timerDpc, &AskOutPin, nullptr);
  KeInitializeTimer(&timer);
  LARGE_INTEGER due;
  due.QuadPart = -10'000;
  KeSetTimerEx(&timer, due, 1, &timerDpc);
  return STATUS_SUCCESS;
}
