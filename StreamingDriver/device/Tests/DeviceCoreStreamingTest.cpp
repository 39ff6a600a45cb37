// Audio streaming through the device core against the simulated Tavra:
// start and stop, the 8 ms distance to a rate change, power-down and
// power-up, underrun recovery, the capture gather of several IN pipes and
// unplug.
#include <PoolTags.h>

#include <vector>

#include "DeviceCoreFixture.h"
#include "TransportDoubles.h"

using Simulator::IsochronousAudio;

namespace {

class DeviceCoreStreamingTest : public DeviceCoreFixture {
 protected:
  // The layer streams only once a rate was set; the test starts well past
  // that change.
  void SetUp() override {
    Create();
    core->GetTransport().SetEngine(&engine);
    ASSERT_EQ(SetRate(1), STATUS_SUCCESS);
    host.StepBy(20 * Ms);
  }
  void TearDown() override {
    if (core) {
      core->Stop();
      core->GetTransport().SetEngine(nullptr);
    }
    DeviceCoreFixture::TearDown();
  }
  bool Streaming() { return core->GetUsbLayer().IsIsoStreaming(); }
  void PowerDown() {
    stack->ref.SetPnpState(PnpStatePoweredDown);
    core->Stop();
  }
  void PowerUp() {
    stack->ref.SetPnpState(PnpStateStarted);
    ASSERT_EQ(core->Start(), STATUS_SUCCESS);
  }
  // Flags of the first batch delivered after `from`.
  ULONG FirstFlagsAfter(size_t from) {
    EXPECT_GT(engine.transfers.size(), from);
    return engine.transfers.size() > from ? engine.transfers[from].flags : 0;
  }

  RecordingEngine engine;
};

TEST_F(DeviceCoreStreamingTest, StreamingStartsOnTheFirstEnableAndAStopRightAfterAStartIsIgnored) {
  core->SetAudioEnabled(1);
  EXPECT_TRUE(Streaming());
  EXPECT_TRUE(core->IsConfigured());
  host.StepBy(Ms);
  core->SetAudioEnabled(0);
  EXPECT_TRUE(Streaming());
  host.StepBy(30 * Ms);
  EXPECT_FALSE(engine.transfers.empty());
  core->SetAudioEnabled(0);
  EXPECT_FALSE(Streaming());
  EXPECT_FALSE(core->IsConfigured());
  // The engine reporting no running stream stops streaming too.
  core->SetAudioEnabled(1);
  host.StepBy(10 * Ms);
  engine.result = -1;
  host.StepBy(30 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_FALSE(Streaming());
  EXPECT_FALSE(core->IsAudioStreaming());
}

TEST_F(DeviceCoreStreamingTest, AStartSoonAfterARateChangeBeginsEightMillisecondsAfterIt) {
  ASSERT_EQ(SetRate(3), STATUS_SUCCESS);
  LONGLONG change = host.Now();
  host.Step(change + 3 * Ms);
  core->SetAudioEnabled(1);
  EXPECT_TRUE(core->IsRestartPending());
  // While it waits, other restart requests are dropped and a rate request
  // does not move the start.
  core->RestartStreaming(DeviceCore::RestartAgain);
  host.Step(change + 5 * Ms);
  ASSERT_EQ(SetRate(2), STATUS_SUCCESS);
  host.Step(change + 8 * Ms - 1);
  EXPECT_FALSE(Streaming());
  host.Step(change + 9 * Ms);
  EXPECT_TRUE(Streaming());
  EXPECT_FALSE(core->IsRestartPending());
}

TEST_F(DeviceCoreStreamingTest, StopKeepsStreamingForTheNextStartWhichMarksItsFirstBatch) {
  core->SetAudioEnabled(1);
  host.StepBy(20 * Ms);
  PowerDown();
  EXPECT_FALSE(Streaming());
  EXPECT_TRUE(core->IsAudioStreaming());
  size_t before = engine.transfers.size();
  PowerUp();
  EXPECT_TRUE(Streaming());
  host.StepBy(30 * Ms);
  EXPECT_NE(FirstFlagsAfter(before) & CoreTransport::StatusRestarted, 0u);
  EXPECT_EQ(engine.transfers.back().flags & CoreTransport::StatusRestarted, 0u);
}

// A power-down while a start waits out the 8 ms must not leave the start
// pending for good: power-up resumes streaming, and later stops and starts
// work.
TEST_F(DeviceCoreStreamingTest, APowerDownDuringAWaitingStartResumesAtPowerUp) {
  ASSERT_EQ(SetRate(3), STATUS_SUCCESS);
  LONGLONG change = host.Now();
  host.Step(change + 3 * Ms);
  core->SetAudioEnabled(1);
  host.Step(change + 4 * Ms);
  PowerDown();
  host.Step(change + 12 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_FALSE(Streaming());
  EXPECT_FALSE(core->IsRestartPending());
  size_t before = engine.transfers.size();
  PowerUp();
  host.StepBy(30 * Ms);
  EXPECT_TRUE(Streaming());
  EXPECT_NE(FirstFlagsAfter(before) & CoreTransport::StatusRestarted, 0u);
  core->SetAudioEnabled(0);
  EXPECT_FALSE(Streaming());
  core->SetAudioEnabled(1);
  EXPECT_TRUE(Streaming());
}

TEST_F(DeviceCoreStreamingTest, AnUnderrunRestartsStreamingAndTheNextBatchCarriesTheMark) {
  core->GetUsbLayer().SetCaptureCallbackDelay(0);
  core->SetAudioEnabled(1);
  host.StepBy(50 * Ms);
  // A clock request just before does not delay the recovery.
  ASSERT_EQ(core->SetClockSelector(1), STATUS_SUCCESS);
  size_t before = engine.transfers.size();
  stack->bus.SetCompletionLag(core->GetUsbLayer().UrbCount());
  host.StepBy(3 * Ms);
  stack->bus.SetCompletionLag(0);
  host.StepBy(150 * Ms);
  EXPECT_TRUE(Streaming());
  ULONG marked = 0;
  for (size_t i = before; i < engine.transfers.size(); ++i)
    marked += (engine.transfers[i].flags & CoreTransport::StatusRestarted) != 0;
  EXPECT_EQ(marked, 1u);
}

TEST_F(DeviceCoreStreamingTest, BatchesOfTwoInPipesGoOnOnceBothArrivedWithTheirFlagsOred) {
  CapabilitiesRecord record;
  FillDefaultCapabilities(FakeModel::CapabilitiesId + 1, &record);
  record.inputLayout.blockTotal = 2;
  ASSERT_EQ(core->GetTransport().SetCapabilities(record), 0);
  UCHAR a[256] = {}, b[256] = {};
  AtDispatch([&] {
    core->OnIsoInComplete(10, 6, 0, a, 0x1, 6, 0);
    core->OnIsoInComplete(11, 6, 1, b, 0x2, 6, 0);
    core->OnIsoInComplete(10, 6, 2, b, 0x8, 6, 0);
  });
  EXPECT_TRUE(engine.transfers.empty());
  AtDispatch([&] { core->OnIsoInComplete(10, 6, 1, b, 0x4, 6, 0); });
  ASSERT_EQ(engine.transfers.size(), 1u);
  EXPECT_EQ(engine.transfers[0].flags, 0x5u);
  EXPECT_EQ(engine.transfers[0].buffer, a);
  EXPECT_EQ(engine.transfers[0].pipes, 2u);
  AtDispatch([&] { core->OnIsoInComplete(11, 6, 0, a, 0, 6, 0); });
  ASSERT_EQ(engine.transfers.size(), 2u);
  EXPECT_EQ(engine.transfers[1].flags, 0x2u);
}

// A rate change while streaming, 48 to 96 kHz through the device core: the
// clock request reaches the device at once, the device's IN packets double at
// once and the OUT packets follow them within a few hundred milliseconds,
// with no restart of the stream (the stream engine stops and starts around a
// change of its own).
TEST_F(DeviceCoreStreamingTest, ARateChangeWhileStreamingShowsOnTheWireWithoutARestart) {
  ASSERT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
  host.StepBy(30 * Ms);
  IsochronousAudio &device = stack->device.IsoAudio();
  auto lastSamples = [](const auto &packets) {
    return packets.empty() ? 0u : packets.back().samples;
  };
  EXPECT_EQ(lastSamples(device.InPackets()), 6u);
  EXPECT_EQ(lastSamples(device.OutPackets()), 6u);
  size_t before = engine.transfers.size();
  stack->device.ClearControlLog();
  ASSERT_EQ(SetRate(3), STATUS_SUCCESS);
  EXPECT_EQ(stack->device.ControlLog().size(), 6u);
  host.StepBy(30 * Ms);
  EXPECT_TRUE(Streaming());
  EXPECT_EQ(core->GetUsbLayer().SampleRate(), 96000u);
  EXPECT_EQ(lastSamples(device.InPackets()), 12u);
  // OUT sizes come from the measured rate, a running mean over the last
  // 1023 IN packets, and a size far from its nominal counts as nominal: they
  // climb towards the new rate over about 128 ms.
  EXPECT_GT(lastSamples(device.OutPackets()), 6u);
  EXPECT_LT(lastSamples(device.OutPackets()), 12u);
  host.StepBy(300 * Ms);
  EXPECT_EQ(lastSamples(device.OutPackets()), 12u);
  ULONG marked = 0;
  for (size_t i = before; i < engine.transfers.size(); ++i)
    marked += (engine.transfers[i].flags & CoreTransport::StatusRestarted) != 0;
  EXPECT_EQ(marked, 0u);
  core->SetAudioEnabled(0);
}

// One allocation failure per pool tag, at a start, at a restart and at a MIDI
// start: the core's streaming flag never claims a stream the layer does not
// run, a start that failed is reported, and the next request starts again.
TEST_F(DeviceCoreStreamingTest, AnAllocationFailureAtAStartLeavesNothingThatLooksLikeStreaming) {
  enum class Phase { Start, Restart, MidiStart };
  for (Phase phase : {Phase::Start, Phase::Restart, Phase::MidiStart})
    for (ULONG tag : {TransferObjectTag, UrbTag, DataTag, Kernel::IrpTag, CoreWorkTag}) {
      SCOPED_TRACE(testing::Message() << "phase " << static_cast<int>(phase) << " tag " << Kernel::PoolTagText(tag));
      if (phase == Phase::Restart) {
        ASSERT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
      }
      host.StepBy(5 * Ms);
      host.GetPool().InjectFailures(tag, 0, 1);
      NTSTATUS status = STATUS_SUCCESS;
      if (phase == Phase::Start) status = core->SetAudioEnabled(1);
      if (phase == Phase::Restart) status = core->RestartStreaming(DeviceCore::RestartAgain);
      if (phase == Phase::MidiStart) core->EnableMidi(1);
      host.StepBy(5 * Ms);
      host.GetPool().ClearInjection();
      ASSERT_TRUE(host.WaitIdle());
      EXPECT_EQ(core->IsAudioStreaming(), Streaming());
      if (!NT_SUCCESS(status)) {
        EXPECT_FALSE(Streaming());
      }
      if (phase != Phase::MidiStart) {
        EXPECT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
        EXPECT_TRUE(Streaming());
      }
      host.StepBy(10 * Ms);
      core->SetAudioEnabled(0);
      core->Stop();
      ASSERT_EQ(core->Start(), STATUS_SUCCESS);
      host.StepBy(5 * Ms);
      core->SetAudioEnabled(0);
      EXPECT_FALSE(Streaming());
    }
}

// A restart whose start fails leaves streaming off; the next restart (an
// underrun's) starts it again while audio is wanted, since the engine,
// whose streams still run, never asks again. Once audio is no longer
// wanted a restart starts nothing.
TEST_F(DeviceCoreStreamingTest, ARestartAfterAFailedRestartStartsStreamingAgain) {
  ASSERT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
  host.StepBy(5 * Ms);
  host.GetPool().InjectFailures(TransferObjectTag, 0, 1);
  EXPECT_FALSE(NT_SUCCESS(core->RestartStreaming(DeviceCore::RestartAgain)));
  host.GetPool().ClearInjection();
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_FALSE(Streaming());
  EXPECT_EQ(core->RestartStreaming(DeviceCore::RestartAgain), STATUS_SUCCESS);
  EXPECT_TRUE(Streaming());
  EXPECT_TRUE(core->IsAudioStreaming());
  host.StepBy(10 * Ms);
  core->SetAudioEnabled(0);
  EXPECT_FALSE(Streaming());
  EXPECT_EQ(core->RestartStreaming(DeviceCore::RestartAgain), STATUS_SUCCESS);
  EXPECT_FALSE(Streaming());
}

// Unplugged while streaming with MIDI and a deferred start queued: every
// work item runs out, every transfer ends and removal's wait returns.
TEST_F(DeviceCoreStreamingTest, UnplugDuringStreamingAndAPendingStartLeavesNothingBehind) {
  core->SetAudioEnabled(1);
  core->EnableMidi(1);
  host.StepBy(20 * Ms);
  core->SetAudioEnabled(0);
  ASSERT_FALSE(Streaming());
  ASSERT_EQ(SetRate(3), STATUS_SUCCESS);
  core->SetAudioEnabled(1);
  EXPECT_TRUE(core->IsRestartPending());
  stack->bus.Unplug();
  stack->ref.SetPnpState(PnpStateSurpriseRemoved);
  host.StepBy(20 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  core->Stop();
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  core->GetTransport().SetEngine(nullptr);
  Release();
}

}  // namespace
