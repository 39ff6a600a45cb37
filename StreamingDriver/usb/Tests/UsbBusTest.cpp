// The bus stand-in's frame bookkeeping and buffer checks, seen from a driver
// that configured the simulated Tavra through the USB layer.
#include <cstring>
#include <utility>
#include <vector>

#include <KernelFixture.h>
#include <gtest/gtest.h>

#include "UsbDeviceStack.h"
#include "PoolTags.h"
#include "UsbPipeLayer.h"

namespace {

// Every pool block these tests allocate is taken and freed under this one tag, so each
// ExFreePoolWithTag call matches its allocation.
constexpr ULONG TestTag = PoolTag("Test");

// Each test runs on the auto-advancing clock with the simulated device already configured through
// the layer, so the pipe handles and buffers used below exist from the start.
class UsbBusTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {
 protected:
  void SetUp() override {
    layer = std::make_unique<UsbPipeLayer>(&stack.ref);
    ASSERT_EQ(layer->Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
  }
  void TearDown() override {
    layer->Close();
    layer.reset();
    KernelFixture::TearDown();
  }

  struct Completion {
    KEVENT done;
    ULONG frame;
  };
  // Reads the frame inside the completion routine, so it is the frame the bus completed in.
  // Returning STATUS_MORE_PROCESSING_REQUIRED stops completion there and leaves the IRP to the
  // test, which frees it after the wait.
  static NTSTATUS Record(PDEVICE_OBJECT, PIRP, PVOID context) {
    auto *c = static_cast<Completion *>(context);
    c->frame = Kernel::UsbBus::CurrentFrame();
    KeSetEvent(&c->done, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }

  // Sized one stack location past the bus device's stack size. The caller owns the IRP and frees
  // it with IoFreeIrp.
  PIRP NewIrp() { return IoAllocateIrp(static_cast<CCHAR>(stack.bus.PhysicalDeviceObject()->StackSize + 1), FALSE); }
  // Sends a URB to the bus; `routine` gets the IRP back.
  static void SendTo(PDEVICE_OBJECT bus, PIRP irp, PURB urb, PIO_COMPLETION_ROUTINE routine, PVOID context) {
    // Fills the next stack location as a client driver submits a URB: internal device control, the
    // submit-URB code and the URB in Argument1.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    // The routine is registered for success, error and cancel, so it runs whatever the outcome.
    IoSetCompletionRoutine(irp, routine, context, TRUE, TRUE, TRUE);
    IofCallDriver(bus, irp);
  }

  // Sends a URB and waits for it; the frame read in its completion routine.
  NTSTATUS Send(PURB urb, ULONG *frame = nullptr) {
    PIRP irp = NewIrp();
    Completion c;
    KeInitializeEvent(&c.done, NotificationEvent, FALSE);
    SendTo(stack.bus.PhysicalDeviceObject(), irp, urb, &Record, &c);
    // There is no timeout, so a URB the bus never completes hangs the test. The status is read
    // before the IRP is freed.
    KeWaitForSingleObject(&c.done, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    if (frame != nullptr) *frame = c.frame;
    return status;
  }

  // Builds an isochronous IN URB on the capture pipe's own buffer, one maximum-size slot per
  // packet. With a 100-byte maximum, 8 packets would span 800 bytes at offsets 0, 100 … 700. A
  // start frame of 0 only makes sense with the ASAP flag. The caller frees the URB with TestTag.
  PURB IsoUrb(ULONG packets, ULONG startFrame, ULONG flags) {
    ULONG bytes = static_cast<ULONG>(GET_ISO_URB_SIZE(packets));
    auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, TestTag));
    std::memset(urb, 0, bytes);
    UsbPipe *in = layer->FindInPipe();
    auto &iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(bytes);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = in->info.PipeHandle;
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | flags;
    iso.TransferBuffer = in->bufferBase;
    iso.TransferBufferLength = packets * in->info.MaximumPacketSize;
    iso.NumberOfPackets = packets;
    iso.StartFrame = startFrame;
    PUSBD_ISO_PACKET_DESCRIPTOR p = iso.IsoPacket;
    for (ULONG i = 0; i < packets; ++i) p[i].Offset = i * in->info.MaximumPacketSize;
    return urb;
  }

  UsbDeviceStack stack;
  std::unique_ptr<UsbPipeLayer> layer;
};

// At high speed eight packets fill a frame. A URB of n packets starting at frame S ends in S + n/8
// - 1 and completes one frame later plus the lag. For example, 16 packets from S end in S + 1 and
// complete in S + 2. With lag 2, 8 packets complete in S + 3.
TEST_F(UsbBusTest, AnIsochronousUrbCompletesInTheFrameAfterItsLastOne) {
  struct Case {
    ULONG packets, lag;
  };
  for (Case c : {Case{8, 0}, Case{16, 0}, Case{8, 2}}) {
    stack.bus.SetCompletionLag(c.lag);
    // The 8-frame margin keeps the start frame ahead of the bus when the URB arrives; a start
    // already past fails, as the next test shows.
    ULONG start = Kernel::UsbBus::CurrentFrame() + 8;
    PURB urb = IsoUrb(c.packets, start, 0);
    ULONG frame;
    EXPECT_EQ(Send(urb, &frame), STATUS_SUCCESS);
    ULONG last = start + c.packets / 8 - 1;
    EXPECT_EQ(frame, last + 1 + c.lag);
    EXPECT_EQ(urb->UrbIsochronousTransfer.ErrorCount, 0u);
    ExFreePoolWithTag(urb, TestTag);
  }
}

TEST_F(UsbBusTest, AsapFollowsTheLastUrbAndPastFramesFailWithBadStartFrame) {
  ULONG start = Kernel::UsbBus::CurrentFrame() + 4;
  PURB first = IsoUrb(8, start, 0);
  // Start frame 0 with ASAP: the bus picks the frame and writes it back into StartFrame, which is
  // checked below.
  PURB asap = IsoUrb(8, 0, USBD_START_ISO_TRANSFER_ASAP);
  EXPECT_EQ(Send(first), STATUS_SUCCESS);
  // The first URB's frames are over by now, so ASAP starts at the next frame.
  EXPECT_EQ(Send(asap), STATUS_SUCCESS);
  EXPECT_GT(asap->UrbIsochronousTransfer.StartFrame, start);

  // One frame in the past: the whole URB fails, with every one of its 16 packets counted as an
  // error and marked with a bad start frame.
  PURB late = IsoUrb(16, Kernel::UsbBus::CurrentFrame() - 1, 0);
  EXPECT_EQ(Send(late), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(late->UrbHeader.Status, USBD_STATUS_ISOCH_REQUEST_FAILED);
  EXPECT_EQ(late->UrbIsochronousTransfer.ErrorCount, 16u);
  EXPECT_EQ(late->UrbIsochronousTransfer.IsoPacket[0].Status, USBD_STATUS_BAD_START_FRAME);
  for (PURB urb : {first, asap, late}) ExFreePoolWithTag(urb, TestTag);
}

// Two transfers end in the same frame; the first one's completion routine
// cancels the second, which the bus has already taken to complete. Cancel and
// completion settle on one completion: the second IRP completes once, and
// when its owner sends it again from that completion, it completes again only
// when its new transfer ends (the bus must not look at an IRP that went back
// to its owner, who may free it or send it anew).
TEST_F(UsbBusTest, ACancelRacingACompletionCompletesTheIrpOnce) {
  struct Race {
    PDEVICE_OBJECT bus;
    PIRP cancelled;
    PURB resend;
    std::vector<std::pair<NTSTATUS, ULONG>> completions;  // of the cancelled IRP: status, frame
    KEVENT resent;
  };
  struct Routines {
    // Runs when the first transfer completes, in the frame in which the second transfer also ends.
    static NTSTATUS CancelTheOther(PDEVICE_OBJECT, PIRP, PVOID context) {
      IoCancelIrp(static_cast<Race *>(context)->cancelled);
      return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // On the first completion the IRP is reused and resubmitted with the resend URB; the second
    // completion releases the waiting test.
    static NTSTATUS SendAgainOnce(PDEVICE_OBJECT, PIRP irp, PVOID context) {
      auto *race = static_cast<Race *>(context);
      race->completions.emplace_back(irp->IoStatus.Status, Kernel::UsbBus::CurrentFrame());
      if (race->completions.size() == 1) {
        IoReuseIrp(irp, STATUS_SUCCESS);
        SendTo(race->bus, irp, race->resend, &SendAgainOnce, race);
      } else {
        KeSetEvent(&race->resent, IO_NO_INCREMENT, FALSE);
      }
      return STATUS_MORE_PROCESSING_REQUIRED;
    }
  };
  ULONG start = Kernel::UsbBus::CurrentFrame() + 4;
  PURB first = IsoUrb(8, start, 0);
  PURB second = IsoUrb(8, start, 0);
  // The resend URB's 8 packets occupy frame start + 4 alone, so it completes in start + 5, the
  // frame checked for the second completion.
  Race race{stack.bus.PhysicalDeviceObject(), NewIrp(), IsoUrb(8, start + 4, 0), {}, {}};
  KeInitializeEvent(&race.resent, NotificationEvent, FALSE);
  PIRP canceller = NewIrp();
  SendTo(race.bus, canceller, first, &Routines::CancelTheOther, &race);
  SendTo(race.bus, race.cancelled, second, &Routines::SendAgainOnce, &race);
  KeWaitForSingleObject(&race.resent, Executive, KernelMode, FALSE, nullptr);
  // Waiting for the host to go idle lets any stray extra completion land before the completions
  // are counted.
  ASSERT_TRUE(host.WaitIdle());
  ASSERT_EQ(race.completions.size(), 2u);
  // Either status is accepted, since either the cancel or the completion may win; the count of
  // exactly two is what is checked.
  EXPECT_TRUE(race.completions[0].first == STATUS_SUCCESS || race.completions[0].first == STATUS_CANCELLED);
  EXPECT_EQ(race.completions[1], (std::pair<NTSTATUS, ULONG>{STATUS_SUCCESS, start + 5}));
  EXPECT_EQ(stack.bus.OutstandingTransfers(), 0u);
  for (PIRP irp : {canceller, race.cancelled}) IoFreeIrp(irp);
  for (PURB urb : {first, second, race.resend}) ExFreePoolWithTag(urb, TestTag);
}

// The URB claims 64 bytes over a 32-byte buffer. The bus refuses it with invalid parameter, one
// verifier report is counted, and the MIDI side receives nothing.
TEST_F(UsbBusTest, ATransferPastItsBufferIsRefusedLoudly) {
  auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), TestTag));
  auto *data = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, 32, TestTag));
  std::memset(urb, 0, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  std::memset(data, 0, 32);
  auto &bulk = urb->UrbBulkOrInterruptTransfer;
  bulk.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
  bulk.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  bulk.PipeHandle = layer->Pipe(0)->info.PipeHandle;
  bulk.TransferBuffer = data;
  bulk.TransferBufferLength = 64;
  EXPECT_EQ(Send(urb), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(host.GetVerifier().Count(Kernel::VerifierRule::UsbTransferOutsideBuffer), 1u);
  EXPECT_TRUE(stack.device.Midi().Received(0).empty());
  // The expected report is cleared once it has been counted.
  host.GetVerifier().Clear();
  ExFreePoolWithTag(urb, TestTag);
  ExFreePoolWithTag(data, TestTag);
}

// After an unplug every request the driver can send fails the same way: the
// IRP with STATUS_DEVICE_NOT_CONNECTED and its URB with
// USBD_STATUS_DEVICE_GONE, whatever the URB function.
TEST_F(UsbBusTest, AfterAnUnplugEveryIrpAndEveryUrbReportTheDeviceGone) {
  // The pipes are found before the unplug, while the layer's table still holds them.
  UsbPipe *in = layer->FindInPipe();
  UsbPipe *midiIn = nullptr;
  // The MIDI IN pipe is the MIDI pipe whose direction is IN.
  for (ULONG i = 0; i < layer->PipeCount(); ++i)
    if (layer->Pipe(i)->format.isMidi && layer->Pipe(i)->IsIn()) midiIn = layer->Pipe(i);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(midiIn, nullptr);
  stack.bus.Unplug();
  // Each URB is zeroed and given only its header, plus the fields its function reads; any function
  // must fail the same way.
  auto urbOf = [](USHORT function, ULONG bytes) {
    auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, TestTag));
    std::memset(urb, 0, bytes);
    urb->UrbHeader.Length = static_cast<USHORT>(bytes);
    urb->UrbHeader.Function = function;
    return urb;
  };
  UCHAR data[64] = {};
  std::vector<std::pair<const char *, PURB>> urbs;
  PURB control = urbOf(URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  control->UrbControlVendorClassRequest.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
  control->UrbControlVendorClassRequest.TransferBuffer = data;
  control->UrbControlVendorClassRequest.TransferBufferLength = 4;
  urbs.push_back({"vendor request", control});
  PURB bulk = urbOf(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  bulk->UrbBulkOrInterruptTransfer.PipeHandle = midiIn->info.PipeHandle;
  bulk->UrbBulkOrInterruptTransfer.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
  bulk->UrbBulkOrInterruptTransfer.TransferBuffer = data;
  bulk->UrbBulkOrInterruptTransfer.TransferBufferLength = sizeof data;
  urbs.push_back({"bulk IN", bulk});
  urbs.push_back({"isochronous IN", IsoUrb(8, 0, USBD_START_ISO_TRANSFER_ASAP)});
  PURB abort = urbOf(URB_FUNCTION_ABORT_PIPE, sizeof(_URB_PIPE_REQUEST));
  abort->UrbPipeRequest.PipeHandle = in->info.PipeHandle;
  urbs.push_back({"abort pipe", abort});
  PURB frame = urbOf(URB_FUNCTION_GET_CURRENT_FRAME_NUMBER, sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
  urbs.push_back({"current frame", frame});
  // Each URB is freed after its send, once both the IRP status and the URB status have been
  // checked.
  for (auto [what, urb] : urbs) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Send(urb), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    ExFreePoolWithTag(urb, TestTag);
  }
  // A port reset reports the same status as the URBs.
  EXPECT_EQ(layer->ResetPort(), STATUS_DEVICE_NOT_CONNECTED);
}

}  // namespace
