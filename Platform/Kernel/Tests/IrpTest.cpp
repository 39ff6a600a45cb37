/*
 * Checks IRP handling in the fake kernel against a LowerDevice stub, whose status, pend, reply and
 * CompletePending decide how each request ends. IRPs get room for the lower device's locations,
 * sometimes plus one for the test itself. Completion records how often its routine ran and with
 * what status and device. It returns STATUS_MORE_PROCESSING_REQUIRED, so the test keeps the IRP
 * and frees or reuses it. Pool usage under IrpTag checks that no IRP block stays live.
 */
#include <kernel/FakeProcess.h>

#include "KernelFixture.h"
#include "LowerDevice.h"

namespace {

using IrpTest = KernelFixture<Kernel::ClockMode::AutoAdvance>;

struct Completion {
  int calls = 0;
  NTSTATUS status = 0;
  // device starts as a non-null sentinel, so a null device seen afterwards must have come from the
  // call.
  PDEVICE_OBJECT device = reinterpret_cast<PDEVICE_OBJECT>(1);
  static NTSTATUS Routine(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    auto *self = static_cast<Completion *>(context);
    ++self->calls;
    self->status = irp->IoStatus.Status;
    self->device = device;
    // Returning this keeps completion from going further, and the IRP stays with the test.
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
};

// Which completions reach the routine, by the three invoke flags.
TEST_F(IrpTest, CompletionRoutineConditions) {
  struct Case {
    NTSTATUS status;
    bool cancel;
    BOOLEAN onSuccess, onError, onCancel;
    bool invoked;
  } cases[] = {
      {STATUS_SUCCESS, false, TRUE, FALSE, FALSE, true},      {STATUS_SUCCESS, false, FALSE, TRUE, TRUE, false},
      {STATUS_UNSUCCESSFUL, false, FALSE, TRUE, FALSE, true}, {STATUS_UNSUCCESSFUL, false, TRUE, FALSE, FALSE, false},
      {STATUS_CANCELLED, true, FALSE, FALSE, TRUE, true},
  };
  LowerDevice lower;
  for (const Case &c : cases) {
    lower.status = c.status;
    // The test never fills in the extra location, so the routine receives a null device, unlike
    // the 0x1000 set in the reuse test.
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lower.Device()->StackSize + 1), FALSE);
    ASSERT_NE(irp, nullptr);
    irp->Cancel = c.cancel;
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    Completion completion;
    IoSetCompletionRoutine(irp, &Completion::Routine, &completion, c.onSuccess, c.onError, c.onCancel);
    EXPECT_EQ(IoCallDriver(lower.Device(), irp), c.status);
    EXPECT_EQ(completion.calls, c.invoked ? 1 : 0);
    if (c.invoked) {
      EXPECT_EQ(completion.status, c.status);
      EXPECT_EQ(completion.device, nullptr);
    }
    IoFreeIrp(irp);
  }
}

TEST_F(IrpTest, DriverAllocatedIrpIsReusedAfterMoreProcessingRequired) {
  LowerDevice lower;
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lower.Device()->StackSize + 1), FALSE);
  ASSERT_NE(irp, nullptr);
  for (NTSTATUS status : {STATUS_SUCCESS, STATUS_DEVICE_NOT_CONNECTED, STATUS_SUCCESS}) {
    // Each round resets the IRP with IoReuseIrp and then sets its locations and completion routine
    // again.
    IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
    // The driver's own location, then the lower driver's.
    IoSetNextIrpStackLocation(irp);
    // The DeviceObject in the driver's own location is what the completion routine receives.
    IoGetCurrentIrpStackLocation(irp)->DeviceObject = reinterpret_cast<PDEVICE_OBJECT>(0x1000);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    Completion completion;
    IoSetCompletionRoutine(irp, &Completion::Routine, &completion, TRUE, TRUE, TRUE);
    lower.status = status;
    IoCallDriver(lower.Device(), irp);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.status, status);
    EXPECT_EQ(completion.device, reinterpret_cast<PDEVICE_OBJECT>(0x1000));
  }
  IoFreeIrp(irp);
  // One IRP reused three times leaves no live IRP block once it is freed.
  EXPECT_EQ(host.GetPool().Usage(Kernel::IrpTag).liveBlocks, 0u);
}

TEST_F(IrpTest, CancelCallsTheCancelRoutineOnlyWhileOneIsSet) {
  LowerDevice lower;
  lower.pend = true;
  PIRP irp = IoAllocateIrp(lower.Device()->StackSize, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  Completion completion;
  IoSetCompletionRoutine(irp, &Completion::Routine, &completion, TRUE, TRUE, TRUE);
  EXPECT_EQ(IoCallDriver(lower.Device(), irp), STATUS_PENDING);
  EXPECT_EQ(completion.calls, 0);
  // Cancelling the pending IRP completes it with STATUS_CANCELLED. The second cancel returns FALSE
  // because no cancel routine is set any more, yet Cancel stays TRUE.
  EXPECT_TRUE(IoCancelIrp(irp));
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.status, STATUS_CANCELLED);
  EXPECT_TRUE(irp->PendingReturned);
  EXPECT_FALSE(IoCancelIrp(irp));
  EXPECT_TRUE(irp->Cancel);
  IoFreeIrp(irp);
}

TEST_F(IrpTest, BuiltBufferedRequestCopiesOutAndSignals) {
  LowerDevice lower;
  lower.reply = "pong";
  char input[8] = "ping", output[16] = {};
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK ioStatus{};
  PIRP irp =
      IoBuildDeviceIoControlRequest(CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, FILE_ANY_ACCESS), lower.Device(),
                                    input, sizeof input, output, sizeof output, TRUE, &done, &ioStatus);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
  EXPECT_EQ(IoCallDriver(lower.Device(), irp), STATUS_SUCCESS);
  EXPECT_STREQ(output, "pong");
  EXPECT_EQ(ioStatus.Information, 5u);
  EXPECT_EQ(KeReadStateEvent(&done), 1);
  EXPECT_EQ(host.GetPool().Usage(Kernel::IrpTag).liveBlocks, 0u);
}

// A pended request completed 500 ms later by a timer DPC; the caller's wait
// takes kernel time only.
TEST_F(IrpTest, PendedRequestOfA32BitProcessCompletesFromADpc) {
  LowerDevice lower;
  lower.pend = true;
  Kernel::FakeProcess &process = host.CreateProcess(true, true);
  KTIMER timer;
  KDPC dpc;
  KeInitializeTimer(&timer);
  KeInitializeDpc(
      &dpc,
      [](PKDPC, PVOID context, PVOID, PVOID) { static_cast<LowerDevice *>(context)->CompletePending(STATUS_SUCCESS); },
      &lower);
  // The timer DPC completes the pending request 500 ms later. The process's call blocks until
  // then, and only host time passes.
  KeSetTimer(&timer, Relative(500 * Ms), &dpc);
  LONGLONG start = host.Now();
  ULONG_PTR returned = 99;
  EXPECT_EQ(process.DeviceIoControl(lower.Device(), CTL_CODE(FILE_DEVICE_UNKNOWN, 2, METHOD_NEITHER, FILE_ANY_ACCESS),
                                    nullptr, 0, nullptr, 0, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(host.Now() - start, 500 * Ms);
  // The lower device saw the 32-bit flag for the process created with true as its first argument,
  // and a native process clears the flag.
  EXPECT_TRUE(lower.sawIs32Bit);
  Kernel::FakeProcess &native = host.CreateProcess(false, false);
  lower.pend = false;
  native.DeviceIoControl(lower.Device(), CTL_CODE(FILE_DEVICE_UNKNOWN, 2, METHOD_NEITHER, FILE_ANY_ACCESS), nullptr, 0,
                         nullptr, 0, nullptr);
  EXPECT_FALSE(lower.sawIs32Bit);
}

}  // namespace
