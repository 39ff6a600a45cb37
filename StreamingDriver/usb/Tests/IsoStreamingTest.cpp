// Isochronous streaming against the simulated Tavra on the bus stand-in: the
// harness wires the layer's callbacks as the device core does (one capture
// pipe) and checks what reaches the IN-data callback and what the device got.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <KernelFixture.h>
#include <gtest/gtest.h>
#include <machine/WaitUntil.h>

#include "UsbDeviceStack.h"
#include "UsbPipeLayer.h"

namespace {

using Simulator::InjectedPacket;
using Simulator::IsochronousAudio;

struct Batch {
  ULONG startFrame;
  ULONG samples;
  ULONG flags;
  ULONG outSamples;
  LONG delay;
};

// What the device core would see: every batch, and the capture content
// checked as it arrives (a continuous ramp per channel, or silence).
struct Harness {
  std::vector<Batch> batches;
  ULONG restarts = 0;
  ULONGLONG nextFrame = 0;
  ULONG silentFrames = 0;
  ULONG rampBreaks = 0;
  ULONG channels = Simulator::Tavra::CaptureChannels;
  bool synced = false;

  static void OnInData(PVOID context, ULONG startFrame, ULONG samples, ULONG, const UCHAR *data, ULONG flags,
                       ULONG outSamples, LONG delay) {
    auto *h = static_cast<Harness *>(context);
    h->batches.push_back({startFrame, samples, flags, outSamples, delay});
    // Full-speed slot buffers are 1023 bytes apart, so frames are unaligned.
    std::vector<LONG> all(samples * h->channels);
    if (samples > 0) std::memcpy(all.data(), data, all.size() * sizeof(LONG));
    const LONG *words = all.data();
    for (ULONG f = 0; f < samples; ++f, words += h->channels) {
      bool silent = true;
      for (ULONG c = 0; c < h->channels; ++c) silent &= words[c] == 0;
      if (silent) {
        ++h->silentFrames;
        continue;
      }
      // Delivery starts after the first cycle, wherever the ramp then is.
      if (!h->synced) h->nextFrame = (static_cast<ULONG>(words[0]) >> 8) & 0xFFFFF, h->synced = true;
      for (ULONG c = 0; c < h->channels; ++c)
        if (words[c] != IsochronousAudio::RampSample(c, h->nextFrame)) {
          ++h->rampBreaks;
          h->nextFrame = (static_cast<ULONG>(words[0]) >> 8) & 0xFFFFF;
          break;
        }
      ++h->nextFrame;
    }
  }
  static void OnRestart(PVOID context) { ++static_cast<Harness *>(context)->restarts; }

  ULONG Flagged(ULONG flag) const {
    ULONG n = 0;
    for (const Batch &b : batches) n += (b.flags & flag) != 0;
    return n;
  }
};

class IsoStreamingTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {
 protected:
  void Configure(Simulator::TavraOptions options, ULONG rate) {
    stack = std::make_unique<UsbDeviceStack>(options);
    layer = std::make_unique<UsbPipeLayer>(&stack->ref);
    ASSERT_EQ(layer->Configure(&DefaultInterfaceSelection), STATUS_SUCCESS);
    ASSERT_EQ(layer->ApplyClockRate(rate, true), STATUS_SUCCESS);
    layer->SetBufferFrames(1);
  }
  void TearDown() override {
    if (layer) {
      layer->StopIso();
      layer->Close();
    }
    layer.reset();
    stack.reset();
    KernelFixture::TearDown();
  }
  NTSTATUS Start() {
    return layer->StartIso(nullptr, nullptr, nullptr, &Harness::OnInData, &harness, &Harness::OnRestart, &harness);
  }
  IsochronousAudio &Device() { return stack->device.IsoAudio(); }
  // The delay after which OUT sizes repeat IN sizes, from `settle` after the
  // first IN packet on. After the first cycle it is the URBs in flight plus
  // one frame: a frame's OUT URB completes before its IN URB (the followers
  // were queued before the master resubmitted), so it sizes the slot before
  // that frame's IN sizes are recorded.
  LONGLONG SteadyDelay() const { return (layer->UrbCount() + 1) * Ms; }
  std::optional<LONGLONG> FeedbackDelay(ULONG nominal, std::optional<uint32_t> limit, LONGLONG settle) {
    const auto &in = Device().InPackets();
    if (in.empty()) return std::nullopt;
    LONGLONG interval = layer->IsHighSpeed() ? Ms / 8 : Ms;
    return Simulator::FeedbackDelay(in, Device().OutPackets(), nominal, limit, in.front().start + settle, interval,
                                    20 * Ms);
  }

  std::unique_ptr<UsbDeviceStack> stack;
  std::unique_ptr<UsbPipeLayer> layer;
  Harness harness;
};

struct RateCase {
  ULONG rate;
  ULONG nominal;  // samples per microframe, rounded down
};

class IsoRateTest : public IsoStreamingTest, public ::testing::WithParamInterface<RateCase> {};

// Ten seconds of bus time at each rate, with the device clock 100 ppm fast:
// every captured frame arrives once and in order, no trouble is flagged, and
// the OUT sizes are the IN sizes a fixed number of packets later.
TEST_P(IsoRateTest, CaptureArrivesWholeAndOutFollowsIn) {
  Configure({}, GetParam().rate);
  Device().SetDriftPpm(100);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(10'000 * Ms);
  EXPECT_TRUE(layer->IsIsoStreaming());
  layer->StopIso();
  EXPECT_EQ(harness.rampBreaks, 0u);
  EXPECT_EQ(harness.silentFrames, 0u);
  EXPECT_EQ(
      harness.Flagged(UsbPipeLayer::StatusUnderrun | UsbPipeLayer::StatusInTrouble | UsbPipeLayer::StatusOutTrouble),
      0u);
  EXPECT_EQ(harness.restarts, 0u);
  // The first cycle's capture is not delivered; everything after it is.
  ULONGLONG firstCycle = Device().CapturedFrames() - layer->GetSamplePosition();
  EXPECT_LE(firstCycle, 16ull * GetParam().rate / 1000);
  EXPECT_GE(layer->GetSamplePosition(), 9'900ull * GetParam().rate / 1000);
  // OUT packets carry the IN sizes of the URBs in flight earlier.
  EXPECT_EQ(FeedbackDelay(GetParam().nominal, 2, 100 * Ms), SteadyDelay());
}

INSTANTIATE_TEST_SUITE_P(Rates, IsoRateTest,
                         ::testing::Values(RateCase{44100, 5}, RateCase{48000, 6}, RateCase{88200, 11},
                                           RateCase{96000, 12}));

// A size 3 away from nominal is replaced by nominal for the OUT stream at
// high speed; empty and failed IN packets become silence of nominal length
// with the IN trouble flag.
TEST_F(IsoStreamingTest, InjectedPacketsAtHighSpeed) {
  Configure({}, 48000);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(100 * Ms);
  Device().Inject({InjectedPacket::Kind::Samples, 9});
  host.StepBy(20 * Ms);
  Device().Inject({InjectedPacket::Kind::Empty});
  Device().Inject({InjectedPacket::Kind::Failed});
  host.StepBy(20 * Ms);
  layer->StopIso();
  EXPECT_EQ(harness.rampBreaks, 0u);
  EXPECT_EQ(harness.silentFrames, 12u);
  EXPECT_EQ(harness.Flagged(UsbPipeLayer::StatusInTrouble), 1u);
  auto carries = [](const auto &packets, uint32_t samples) {
    return std::any_of(packets.begin(), packets.end(), [&](const auto &p) { return p.samples == samples; });
  };
  EXPECT_TRUE(carries(Device().InPackets(), 9));
  EXPECT_FALSE(carries(Device().OutPackets(), 9));
  EXPECT_TRUE(FeedbackDelay(6, 2, 50 * Ms).has_value());
}

// Full speed: the device's 8 x 4-byte frames do not fit a 1023-byte packet
// at any rate, so only sizes the device can carry are injected; they are
// used for the OUT stream unchanged, however far from nominal.
TEST_F(IsoStreamingTest, FullSpeedUsesRecordedSizesUnchanged) {
  Configure({.speed = Simulator::UsbSpeed::Full}, 48000);
  for (ULONG i = 0; i < 400; ++i) Device().Inject({InjectedPacket::Kind::Samples, 20 + i % 11});
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(300 * Ms);
  layer->StopIso();
  EXPECT_EQ(harness.rampBreaks, 0u);
  EXPECT_EQ(FeedbackDelay(48, std::nullopt, 20 * Ms), SteadyDelay());
  EXPECT_EQ(Device().OutPackets().front().samples, 20u);
}

struct LagCase {
  ULONG extra;  // frames a completion comes late, in terms of the URBs in flight U
  bool underrun;
};

// With U URBs in flight a completion late by U - 2 frames underruns once and
// asks for a restart; U - 3 does not. After the restart the first batch
// carries the underrun flag.
TEST_F(IsoStreamingTest, LateCompletionUnderruns) {
  Configure({}, 48000);
  layer->SetCaptureCallbackDelay(0);
  for (LagCase c : {LagCase{3, false}, LagCase{2, true}}) {
    SCOPED_TRACE(c.extra);
    harness = {};
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    host.StepBy(50 * Ms);
    ULONG urbs = layer->UrbCount();
    stack->bus.SetCompletionLag(urbs - c.extra);
    host.StepBy(3 * Ms);
    stack->bus.SetCompletionLag(0);
    host.StepBy(30 * Ms);
    EXPECT_EQ(harness.restarts, c.underrun ? 1u : 0u);
    EXPECT_EQ(layer->IsIsoStreaming(), !c.underrun);
    if (!c.underrun) layer->StopIso();
  }
  // A start right after the underrun finishes the stopped run first.
  size_t before = harness.batches.size();
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(30 * Ms);
  layer->StopIso();
  ASSERT_GT(harness.batches.size(), before);
  EXPECT_NE(harness.batches[before].flags & UsbPipeLayer::StatusUnderrun, 0u);
}

// Negative capture callback delays are taken as 0, so start sizes the ring
// for an on-time device (7 URBs) and ends; a first completion that looks 3
// frames early (lag -3) seeds the delay as 0 too.
TEST_F(IsoStreamingTest, NegativeDelaysAreClampedToZero) {
  Configure({}, 48000);
  for (LONG seed : {-6, INT32_MIN, -1}) {
    layer->SetCaptureCallbackDelay(seed);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(layer->UrbCount(), 7u) << seed;
    layer->StopIso();
  }
  layer->SetCaptureCallbackDelay(0);
  stack->bus.SetFrameReportOffset(-4);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(20 * Ms);
  layer->StopIso();
  EXPECT_EQ(layer->CaptureCallbackDelay(), 0);
  stack->bus.SetFrameReportOffset(0);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(layer->UrbCount(), 7u);
}

// A bus that would complete the OUT follower's transfers only long after
// stop's 5 s wait: the stop ends them all the same (the pipe aborted) and
// returns with nothing out and every count at 0, and the counts stay exact
// across the next run and its stop.
TEST_F(IsoStreamingTest, AStopEndsTheFollowersTransfersHoweverLateTheBusWouldComplete) {
  Configure({}, 48000);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(50 * Ms);
  stack->bus.SetCompletionLag(11'000);
  host.StepBy(10 * Ms);
  ASSERT_GT(ReadAcquire(&layer->FindOutPipe()->outstanding), 0);
  layer->StopIso();
  stack->bus.SetCompletionLag(0);
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  EXPECT_EQ(ReadAcquire(&layer->FindOutPipe()->outstanding), 0);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(100 * Ms);
  EXPECT_GT(ReadAcquire(&layer->FindOutPipe()->outstanding), 0);
  layer->StopIso();
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  EXPECT_EQ(ReadAcquire(&layer->FindInPipe()->outstanding), 0);
  EXPECT_EQ(ReadAcquire(&layer->FindOutPipe()->outstanding), 0);
}

// Unplugging while streaming ends every transfer; nothing is resubmitted and
// stop finds nothing in flight.
TEST_F(IsoStreamingTest, UnplugEndsStreaming) {
  Configure({}, 48000);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  host.StepBy(50 * Ms);
  stack->bus.Unplug();
  host.StepBy(5 * Ms);
  EXPECT_FALSE(layer->IsIsoStreaming());
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  EXPECT_EQ(layer->FindInPipe()->outstanding, 0);
  EXPECT_EQ(layer->FindOutPipe()->outstanding, 0);
  layer->StopIso();
}

// An unplug completes every transfer still queued on the unplugging thread,
// while the bus's thread may still be completing the frame it serves. Here
// the unplug comes while an OUT follower's completion builds the slot's next
// transfer (inside its OUT-fill callback), which reads the slot and the one
// before it: the transfers the unplug ends must leave the slots alone. The
// two threads hand over through relaxed atomics only, which order nothing,
// so ThreadSanitizer sees every access they share.
struct UnplugInsideOutFill {
  enum State : int { Idle, Armed, Inside, Unplugged };
  std::atomic<int> state{Idle};

  static void OnOutFill(PVOID context, ULONG, ULONG, ULONG, PVOID *, ULONG, ULONG) {
    auto *self = static_cast<UnplugInsideOutFill *>(context);
    int armed = Armed;
    if (!self->state.compare_exchange_strong(armed, Inside, std::memory_order_relaxed)) return;
    machine::WaitUntil([&] { return self->state.load(std::memory_order_relaxed) == Unplugged; });
  }
};

TEST_F(IsoStreamingTest, AnUnplugDuringAnOutCompletionLeavesTheSlotsToIt) {
  Configure({}, 48000);
  UnplugInsideOutFill handover;
  ASSERT_EQ(layer->StartIso(&UnplugInsideOutFill::OnOutFill, nullptr, &handover, &Harness::OnInData, &harness,
                            &Harness::OnRestart, &harness),
            STATUS_SUCCESS);
  host.StepBy(50 * Ms);
  handover.state.store(UnplugInsideOutFill::Armed, std::memory_order_relaxed);
  std::thread unplugger([&] {
    if (!machine::WaitUntil(
            [&] { return handover.state.load(std::memory_order_relaxed) == UnplugInsideOutFill::Inside; }))
      return;
    stack->bus.Unplug();
    handover.state.store(UnplugInsideOutFill::Unplugged, std::memory_order_relaxed);
  });
  host.StepBy(5 * Ms);
  unplugger.join();
  EXPECT_EQ(handover.state.load(), UnplugInsideOutFill::Unplugged);
  EXPECT_FALSE(layer->IsIsoStreaming());
  EXPECT_EQ(stack->bus.OutstandingTransfers(), 0u);
  EXPECT_EQ(ReadAcquire(&layer->FindInPipe()->outstanding), 0);
  EXPECT_EQ(ReadAcquire(&layer->FindOutPipe()->outstanding), 0);
}

}  // namespace
