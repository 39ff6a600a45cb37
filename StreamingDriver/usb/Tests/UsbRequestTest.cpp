// Class, vendor and port requests and the MIDI transfers of the USB layer
// against the simulated Tavra on the bus stand-in.
#include <cstring>
#include <vector>

#include <KernelFixture.h>
#include <gtest/gtest.h>

#include "UsbDeviceStack.h"
#include "MidiEngineDoubles.h"
#include "MidiPortManager.h"
#include "UsbPipeLayer.h"

using Simulator::FaultAction;
using Simulator::RequestMatch;

namespace {

// Each test builds its own simulated device and pipe layer through Configure. Waits inside the
// layer pass in simulated bus time, so a 500 ms timeout ends within one synchronous call.
class UsbRequestTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {
 protected:
  // The requests made while configuring are cleared from the control log, so each test's log holds
  // only the requests that test causes.
  void Configure(Simulator::TavraOptions options = {}) {
    stack = std::make_unique<UsbDeviceStack>(options);
    layer = std::make_unique<UsbPipeLayer>(&stack->ref);
    ASSERT_EQ(layer->Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
    stack->device.ClearControlLog();
  }
  // The layer is closed and destroyed before the stack because it was built on a pointer to the
  // stack's ref. Tests that close the layer themselves reset it, so Close is not called a second
  // time here.
  void TearDown() override {
    if (layer) layer->Close();
    layer.reset();
    stack.reset();
    KernelFixture::TearDown();
  }
  // One is subtracted from the remove lock's count so that an idle layer reads zero. Each transfer
  // in flight adds one, as the MIDI tests check.
  LONG References() const { return stack->ref.removeLock.Common.IoCount - 1; }

  std::unique_ptr<UsbDeviceStack> stack;
  std::unique_ptr<UsbPipeLayer> layer;
};

TEST_F(UsbRequestTest, RateAndSelectorRequestsReachTheDeviceWithTheirExactBytes) {
  Configure();
  ASSERT_EQ(layer->ApplyClockRate(96000, true), STATUS_SUCCESS);
  ASSERT_EQ(layer->SetClockSelector(2), STATUS_SUCCESS);
  struct Expected {
    UCHAR requestType, request;
    USHORT value, index, length;
    std::vector<UCHAR> data;
  };
  // Each change is a read, then a write, then a read-back. In the setup packet, 0xA1 is a class
  // request to an interface going device to host, and 0x21 is the same going host to device. The
  // rate travels as four little-endian bytes (96000 is 0x00017700) and the selector as one byte.
  // The closing read returns what was written.
  const Expected expected[] = {
      {0xA1, 0x01, 0x0100, 0x8101, 4, {0x80, 0xBB, 0x00, 0x00}},
      {0x21, 0x01, 0x0100, 0x8101, 4, {0x00, 0x77, 0x01, 0x00}},
      {0xA1, 0x01, 0x0100, 0x8101, 4, {0x00, 0x77, 0x01, 0x00}},
      {0xA1, 0x01, 0x0100, 0x8001, 1, {0x01}},
      {0x21, 0x01, 0x0100, 0x8001, 1, {0x02}},
      {0xA1, 0x01, 0x0100, 0x8001, 1, {0x02}},
  };
  const auto &log = stack->device.ControlLog();
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].setup, (Simulator::SetupPacket{expected[i].requestType, expected[i].request, expected[i].value,
                                                    expected[i].index, expected[i].length}));
    EXPECT_EQ(log[i].data, expected[i].data);
  }
  EXPECT_EQ(layer->SampleRate(), 96000u);
  EXPECT_EQ(stack->device.Audio().Clock().InternalRate(), 96000u);
  EXPECT_EQ(stack->device.Audio().Clock().Selection(), 2);
  // Asking with false for the rate already in effect sends nothing: the log stays at six entries.
  EXPECT_EQ(layer->ApplyClockRate(96000, false), STATUS_SUCCESS);
  EXPECT_EQ(stack->device.ControlLog().size(), std::size(expected));
}

TEST_F(UsbRequestTest, AStalledRateSetFailsAndIsSentAgainNextTime) {
  Configure();
  // Only the first attempt meets the stall. The failed attempt leaves SampleRate away from 44100,
  // so the second call with the same rate is sent again rather than skipped, and it succeeds.
  stack->device.Faults().Add({RequestMatch::ClassEntity(0x81, 1, true), FaultAction::Stall, 1});
  EXPECT_EQ(layer->ApplyClockRate(44100, false), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(layer->SampleRate(), 44099u);
  EXPECT_EQ(layer->ApplyClockRate(44100, false), STATUS_SUCCESS);
  EXPECT_EQ(layer->SampleRate(), 44100u);
}

TEST_F(UsbRequestTest, AnUnansweredRequestTimesOutAfter500MsOfBusTime) {
  Configure();
  // Nothing answers this GET, so the layer's own 500 ms limit ends it. The 502 ms bound shows it
  // does not wait longer. Afterwards the transfer is gone and holds no reference.
  stack->device.Faults().Add({RequestMatch::ClassEntity(0x80, 1, false), FaultAction::NoAnswer, 1});
  LONGLONG start = host.Now();
  UsbClassRequest request{0, 1, 0x01, 0, 0x0100, 0x8001, 1};
  UCHAR data[128] = {};
  EXPECT_EQ(layer->ControlRequest(USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, &request, data, sizeof data),
            STATUS_IO_TIMEOUT);
  EXPECT_GE(host.Now() - start, 500 * Ms);
  EXPECT_LT(host.Now() - start, 502 * Ms);
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  EXPECT_EQ(References(), 0);
}

TEST_F(UsbRequestTest, PassThroughRefusesBadRequestsBeforeSendingAnything) {
  Configure();
  UCHAR data[128] = {};
  struct Case {
    UsbClassRequest request;
    ULONG bufferSize;
  };
  // The first two cases carry a first or second field outside the values used by the accepted
  // requests below. The last two ask for more bytes than the 128-byte buffer holds, up to
  // 0xFFFFFFFF.
  const Case refused[] = {{{2, 1, 0x10, 0, 0, 0, 4}, 128},
                          {{0, 3, 0x10, 0, 0, 0, 4}, 128},
                          {{1, 0, 0x10, 0, 0, 0, 129}, 128},
                          {{1, 0, 0x10, 0, 0, 0, 0xFFFFFFFF}, 128}};
  for (const Case &c : refused)
    EXPECT_EQ(layer->ControlRequest(0, &c.request, data, c.bufferSize), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(layer->ControlRequest(0, nullptr, data, 128), STATUS_INVALID_PARAMETER);
  // None of the refused calls reached the bus.
  EXPECT_TRUE(stack->device.ControlLog().empty());

  // A vendor store of the bytes 0 to 127, read back through the same pass-through path, must come
  // back byte for byte in both directions.
  for (UCHAR i = 0; i < 128; ++i) data[i] = i;
  UsbClassRequest store{1, 0, Simulator::VendorRequest::Store, 0, 0, 0, 128};
  ASSERT_EQ(layer->ControlRequest(0, &store, data, sizeof data), STATUS_SUCCESS);
  UCHAR back[128] = {};
  UsbClassRequest readback{1, 0, Simulator::VendorRequest::Readback, 0, 0, 0, 128};
  ASSERT_EQ(layer->ControlRequest(USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, &readback, back, sizeof back),
            STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(data, back, sizeof data), 0);
}

TEST_F(UsbRequestTest, OnlyASuccessfulFullResetCyclesThePortThreeTimes) {
  Configure();
  // The stall on this one request makes the whole reset fail before any port cycle. The retry
  // meets no stall and cycles the port three times.
  stack->device.Faults().Add({RequestMatch::Exactly({0x21, 0x00, 0x0005, 6, 0}), FaultAction::Stall, 1});
  EXPECT_EQ(layer->ResetDevice(true, 5), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(stack->bus.PortCycles(), 0u);
  EXPECT_EQ(layer->ResetDevice(true, 5), STATUS_SUCCESS);
  EXPECT_EQ(stack->bus.PortCycles(), 3u);
}

// ---- MIDI ----

struct MidiInLog {
  std::vector<UCHAR> bytes;
  int completions = 0;
  // This is called with the log as context for each MIDI IN completion. It appends that
  // completion's bytes in arrival order and counts completions, including ones that carry no
  // bytes.
  static void Callback(PVOID context, ULONG, const UCHAR *data, ULONG count) {
    auto *log = static_cast<MidiInLog *>(context);
    ++log->completions;
    log->bytes.insert(log->bytes.end(), data, data + count);
  }
};

TEST_F(UsbRequestTest, MidiOutCollectsPacketsUntilFullAndHoldsARemoveLockReferenceInFlight) {
  Configure({.speed = Simulator::UsbSpeed::Full});
  const UCHAR noteOn[4] = {0x09, 0x90, 0x3C, 0x64};
  KIRQL old;
  // At DISPATCH_LEVEL the sender does not wait, so packets accumulate. Fifteen packets stay
  // queued, and the sixteenth (16 × 4 = 64 bytes) starts the transfer.
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(layer->SendMidiPackets(noteOn, 1), STATUS_SUCCESS);
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  layer->SendMidiPackets(noteOn, 1);
  KeLowerIrql(old);
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 1u);
  // The transfer in flight holds one reference. One millisecond of bus time completes it and
  // releases that reference.
  EXPECT_EQ(References(), 1);
  host.StepBy(Ms);
  EXPECT_EQ(References(), 0);
  auto received = stack->device.Midi().Received(1);
  ASSERT_EQ(received.size(), 16u);
  // The second argument of SendMidiPackets is the cable, placed in the header's high nibble: 0x09
  // on cable 1 arrives as 0x19.
  EXPECT_EQ(received[0], (Simulator::MidiPacket{0x19, 0x90, 0x3C, 0x64}));

  // Fewer packets wait for the flush; a PASSIVE_LEVEL sender waits for the
  // transfer and gets its status.
  layer->SendMidiPackets(noteOn, 0);
  // At PASSIVE_LEVEL the flush waits for the transfer of the single packet and returns that
  // transfer's status.
  EXPECT_EQ(layer->FlushMidiOut(), STATUS_SUCCESS);
  EXPECT_EQ(stack->device.Midi().Received(0).size(), 1u);
  EXPECT_EQ(References(), 0);
}

// The device core's 1 ms MIDI timer played by the test over the port
// manager: bytes given to the ports arrive at the device as the exact
// packets.
TEST_F(UsbRequestTest, MidiOutBytesArriveAsTheExactPacketsPerCable) {
  Configure();
  struct Source : MidiOutSource {
    void ReturnBuffer(const UCHAR *) override {}
  } source[2];
  struct Running : MidiPortClient {
    void OnFormatChanged(const MidiPortRecord &) override {}
    LONG OnMidiInput(LONG, ULONGLONG, ULONG, const UCHAR *) override { return 0; }
    bool HasPendingOutput() override { return true; }
  } client;
  RecordingPortOwner owner;
  MidiPortManager ports(&owner, 2);
  ports.SetClient(&client);
  ASSERT_EQ(ports.SetPortConfig(DefaultMidiPortRecord), S_OK);
  // Port 0 sends its second note with running status. Port 1 sends a system-exclusive message
  // followed by the real-time byte 0xFE.
  const UCHAR port0[] = {0x90, 0x3C, 0x64, 0x3E, 0x64};
  const UCHAR port1[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xFE};
  LONGLONG now = static_cast<LONGLONG>(KeQueryInterruptTime());
  ports.SendOutput(0, 0, now, port0, sizeof port0, &source[0]);
  ports.SendOutput(0, 1, now, port1, sizeof port1, &source[1]);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // Each port is drained by hand until it has no packet (0xFF in the first byte) or asks to wait.
  for (ULONG port = 0; port < 2; ++port)
    for (;;) {
      UCHAR packet[4];
      LONGLONG wait;
      ports.EmitOutput(port, now, packet, &wait);
      if (packet[0] != 0xFF) layer->SendMidiPackets(packet, port);
      if (packet[0] == 0xFF || wait != 0) break;
    }
  // At DISPATCH_LEVEL the flush does not wait; the following millisecond step completes the
  // transfer.
  layer->FlushMidiOut();
  KeLowerIrql(old);
  host.StepBy(Ms);
  using Simulator::MidiPacket;
  // Running status is expanded into a full packet. On cable 1 the 0xFE arrives first although it
  // was written last, because complete real-time messages are queued ahead of the rest. The system
  // exclusive is split into code index 4, a start or continue packet, and code index 7, an end
  // carrying three bytes.
  EXPECT_EQ(stack->device.Midi().Received(0),
            (std::vector<MidiPacket>{{0x09, 0x90, 0x3C, 0x64}, {0x09, 0x90, 0x3E, 0x64}}));
  EXPECT_EQ(stack->device.Midi().Received(1),
            (std::vector<MidiPacket>{{0x15, 0xFE, 0x00, 0x00}, {0x14, 0xF0, 0x7E, 0x7F}, {0x17, 0x09, 0x01, 0xF7}}));
}

// A PASSIVE_LEVEL sender whose transfer the device never takes gives up
// after 500 ms, cancels it and does not touch it after its completion.
TEST_F(UsbRequestTest, AWaitedMidiOutTransferTimesOutAndIsReleasedOnce) {
  Configure();
  stack->device.PortReset();  // behind the bus's back: the endpoint no longer answers
  const UCHAR noteOn[4] = {0x09, 0x90, 0x3C, 0x64};
  LONGLONG start = host.Now();
  // The packet only waits for the flush, so queuing it succeeds. The flush at PASSIVE_LEVEL then
  // waits 500 ms and gives up, leaving no transfer, no reference and no pending count behind.
  ASSERT_EQ(layer->SendMidiPackets(noteOn, 0), STATUS_SUCCESS);
  EXPECT_EQ(layer->FlushMidiOut(), STATUS_IO_TIMEOUT);
  EXPECT_GE(host.Now() - start, 500 * Ms);
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  EXPECT_EQ(References(), 0);
  EXPECT_EQ(layer->Pipe(0)->midiOutPending, 0);
}

TEST_F(UsbRequestTest, MidiInHandsEveryCompletionToTheCallbackWithTwoTransfersInFlight) {
  Configure();
  MidiInLog log;
  // StartMidiIn keeps two IN transfers queued. Each completion goes to the callback and is
  // submitted again, so the count stays at two, each holding a reference.
  ASSERT_EQ(layer->StartMidiIn(&MidiInLog::Callback, &log), STATUS_SUCCESS);
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 2u);
  Simulator::MidiScript script;
  // The script plays a note on cable 0 at 2 ms and a note off on cable 1 at 5 ms. The callback
  // receives the raw packets with the cable in the high nibble: 0x18 is cable 1, code index 8.
  script.NoteOn(host.Now() + 2 * Ms, 0, 0, 0x3C, 0x64).NoteOff(host.Now() + 5 * Ms, 1, 0, 0x3C, 0x40);
  stack->device.Midi().Play(script);
  stack->bus.DeviceChanged();
  host.StepBy(10 * Ms);
  EXPECT_EQ(log.bytes, (std::vector<UCHAR>{0x09, 0x90, 0x3C, 0x64, 0x18, 0x80, 0x3C, 0x40}));
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 2u);
  EXPECT_EQ(References(), 2);
  EXPECT_EQ(layer->StopMidiIn(), STATUS_SUCCESS);
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  EXPECT_EQ(References(), 0);
}

TEST_F(UsbRequestTest, UnplugEndsEveryTransferAndReleaseAndWaitReturns) {
  Configure();
  MidiInLog log;
  ASSERT_EQ(layer->StartMidiIn(&MidiInLog::Callback, &log), STATUS_SUCCESS);
  const UCHAR noteOn[4] = {0x09, 0x90, 0x3C, 0x64};
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  layer->SendMidiPackets(noteOn, 0);
  layer->FlushMidiOut();
  KeLowerIrql(old);
  // Two MIDI IN transfers and one MIDI OUT transfer are in flight, each holding a reference.
  EXPECT_EQ(References(), 3);
  stack->bus.Unplug();
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  // Unplug ends all three transfers, and both IN completions still reach the callback.
  EXPECT_EQ(log.completions, 2);
  stack->ReleaseAndWait();
  EXPECT_EQ(layer->StopMidiIn(), STATUS_SUCCESS);
  // Close after an unplug reports failure. The layer is reset here so TearDown does not close it
  // again.
  EXPECT_EQ(layer->Close(), STATUS_UNSUCCESSFUL);
  layer.reset();
}

}  // namespace
