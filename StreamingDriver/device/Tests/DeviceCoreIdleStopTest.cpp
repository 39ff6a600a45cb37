// Stops of a streaming core: the stop a capture batch asks for when the
// engine runs no stream, against the engine asking for audio again meanwhile
// (a capture pin stops and starts its stream after an underrun; the stop
// comes later from a work item, and run after the new request it left the
// stream with no batches and nothing asked to restart), and a stop while the
// bus holds the OUT follower's transfers long past their frames. Built for
// every kernel mode: with several DPC threads and in real time the work
// items and the completions race the stops for real.
#include <atomic>

#include "DeviceCoreFixture.h"

namespace {

// An engine whose one stream restarts inside a batch when told to: the
// batch finds no stream running while the stream asks for audio again.
class RestartingStreamEngine : public TransportClient {
 public:
  void OnFormatChanged(const CapabilitiesRecord &) override {}
  void NotifyRateChanged(ULONG, ULONG) override {}
  LONG OnTransfer(ULONG, const void *const *, const ChannelMap &, ULONG, ULONG, LONG, ULONG) override {
    batches.fetch_add(1);
    if (!restartInNextBatch.exchange(false)) return streamRuns ? 7 : -1;
    core->SetAudioEnabled(0);
    core->SetAudioEnabled(1);
    return -1;
  }

  DeviceCore *core = nullptr;
  std::atomic<ULONG> batches{0};
  std::atomic<bool> restartInNextBatch{false};
  std::atomic<bool> streamRuns{true};
};

class DeviceCoreIdleStopTest : public DeviceCoreFixture {
 protected:
  void SetUp() override {
    Create();
    idleStopEngine.core = core.get();
    core->GetTransport().SetEngine(&idleStopEngine);
    ASSERT_EQ(SetRate(1), STATUS_SUCCESS);
    RunFor(20 * Ms);
  }
  void TearDown() override {
    if (core) {
      core->Stop();
      core->GetTransport().SetEngine(nullptr);
    }
    DeviceCoreFixture::TearDown();
  }
  // Kernel time goes by in 1 ms steps until `done` holds, at most 200 ms.
  template <typename Done>
  bool RunUntilDone(Done done) {
    for (int ms = 0; ms < 200 && !done(); ++ms) RunFor(Ms);
    return done();
  }
  bool Streaming() { return core->GetUsbLayer().IsIsoStreaming(); }

  RestartingStreamEngine idleStopEngine;
};

TEST_F(DeviceCoreIdleStopTest, AStopFromABatchIsDroppedWhenAudioWasAskedForSinceButNotOtherwise) {
  ASSERT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
  ASSERT_TRUE(RunUntilDone([&] { return idleStopEngine.batches >= 5; }));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    idleStopEngine.restartInNextBatch = true;
    ASSERT_TRUE(RunUntilDone([&] { return !idleStopEngine.restartInNextBatch; }));
    // The work items have long run by now: batches still come.
    RunFor(20 * Ms);
    ULONG before = idleStopEngine.batches;
    EXPECT_TRUE(RunUntilDone([&] { return idleStopEngine.batches >= before + 10; }));
    EXPECT_TRUE(Streaming());
    EXPECT_TRUE(core->IsAudioStreaming());
  }
  // With no new request, the stop of a batch that found no stream stops.
  idleStopEngine.streamRuns = false;
  EXPECT_TRUE(RunUntilDone([&] { return !Streaming() && !core->IsAudioStreaming(); }));
}

// A bus that would complete the OUT follower's transfers only long after
// the stop's 5 s wait: the stop ends them all the same (its pipe aborted),
// so nothing is left at the bus, no count is left behind and the next start
// streams at once.
TEST_F(DeviceCoreIdleStopTest, AStopEndsTheFollowersTransfersHoweverLateTheBusWouldComplete) {
  ASSERT_EQ(core->SetAudioEnabled(1), STATUS_SUCCESS);
  ASSERT_TRUE(RunUntilDone([&] { return idleStopEngine.batches >= 5; }));
  UsbPipe *out = core->GetUsbLayer().FindOutPipe();
  ASSERT_TRUE(out != nullptr && !out->master);
  stack->bus.SetCompletionLag(11'000);
  // Every OUT slot goes out again, now with the lag.
  RunFor(20 * Ms);
  ASSERT_GT(ReadAcquire(&out->outstanding), 0);
  stack->ref.SetPnpState(PnpStatePoweredDown);
  core->Stop();
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  stack->bus.SetCompletionLag(0);
  stack->ref.SetPnpState(PnpStateStarted);
  ASSERT_EQ(core->Start(), STATUS_SUCCESS);
  EXPECT_TRUE(Streaming());
  ULONG before = idleStopEngine.batches;
  EXPECT_TRUE(RunUntilDone([&] { return idleStopEngine.batches >= before + 10; }));
}

}  // namespace
