// The whole audio path through the simulated device in loopback: an engine
// writes a ramp into the playback ring on every capture batch, the OUT URBs
// carry it to the device, and the device returns it on capture channels 0-5.
#include <KernelFixture.h>
#include <gtest/gtest.h>

#include "DuplexRig.h"

namespace {

using Simulator::IsochronousAudio;

constexpr ULONG PlaybackChannels = LoopbackEngine::PlaybackChannels;
constexpr ULONG CaptureChannels = LoopbackEngine::CaptureChannels;

class IsoLoopbackTest : public KernelFixture<Kernel::ClockMode::AutoAdvance> {
 protected:
  struct Run {
    LONG offset = 0;          // device frame minus ramp frame on the looped channels
    ULONG loopedFrames = 0;   // capture frames that carried the ramp
    ULONG breaks = 0;         // looped frames off the constant offset
    ULONG captureBreaks = 0;  // captured frames out of the device's order
    ULONG outOfWindow = 0;
    ULONG flags = 0;
    ULONGLONG deviceUnderruns = 0;  // capture frames the loopback had nothing for
    LONG maxStray = 0;
  };

  // Some seconds at one of the product's rates (10 s at 48 kHz unless told)
  // with the device clock 100 ppm fast.
  // Each run starts on a whole 5 s of kernel time, wherever the last run's
  // stop left it: the fast clock (24 frames every 5 s at 48 kHz) is then at
  // the same phase, and runs compare frame for frame.
  Run Stream(ULONG rateIndex = DuplexRig::Rate48k, LONGLONG seconds = 10) {
    constexpr LONGLONG Phase = 5000 * Ms;
    host.StepBy(Phase - static_cast<LONGLONG>(KeQueryInterruptTime()) % Phase);
    DuplexRig rig(true, rateIndex);
    EXPECT_TRUE(rig.configured);
    rig.stack.device.IsoAudio().SetLoopback(true);
    rig.stack.device.IsoAudio().SetDriftPpm(100);
    EXPECT_EQ(rig.Start(), STATUS_SUCCESS);
    host.StepBy(seconds * 1000 * Ms);
    rig.layer.StopIso();
    const LoopbackEngine &engine = rig.engine;

    Run run;
    run.deviceUnderruns = rig.stack.device.IsoAudio().LoopbackUnderruns();
    run.outOfWindow = engine.outOfWindow;
    run.maxStray = engine.maxStray;
    run.flags = engine.allFlags;
    bool looping = false;
    LONG previousDeviceFrame = -1;
    for (size_t i = 0; i + CaptureChannels <= engine.captured.size(); i += CaptureChannels) {
      const LONG *frame = &engine.captured[i];
      // Channel 7 is never looped: every captured frame reaches the engine once, in order.
      LONG device = (frame[7] >> 8) & 0xFFFFF;
      if (previousDeviceFrame >= 0 && device != previousDeviceFrame + 1) ++run.captureBreaks;
      previousDeviceFrame = device;
      if (frame[0] == 0 && !looping) continue;
      LONG deviceFrame = (frame[7] >> 8) & 0xFFFFF;
      LONG rampFrame = (frame[0] >> 8) & 0xFFFFF;
      if (!looping) run.offset = deviceFrame - rampFrame, looping = true;
      bool exact = deviceFrame - rampFrame == run.offset;
      for (ULONG c = 0; c < PlaybackChannels; ++c)
        exact &= frame[c] == IsochronousAudio::RampSample(c, static_cast<ULONG>(rampFrame));
      run.breaks += exact ? 0 : 1;
      ++run.loopedFrames;
    }
    return run;
  }
};

// The ramp comes back unchanged at a constant offset, the same in every run;
// no trouble is flagged and no playback write falls outside the window.
TEST_F(IsoLoopbackTest, RampReturnsAtAConstantOffset) {
  Run first = Stream();
  EXPECT_GT(first.loopedFrames, 9'900u * 48);
  EXPECT_EQ(first.breaks, 0u);
  EXPECT_EQ(first.captureBreaks, 0u);
  EXPECT_EQ(first.deviceUnderruns, 0u);
  EXPECT_EQ(first.outOfWindow, 0u);
  EXPECT_LE(first.maxStray, 1);
  EXPECT_EQ(
      first.flags & (UsbPipeLayer::StatusUnderrun | UsbPipeLayer::StatusInTrouble | UsbPipeLayer::StatusOutTrouble),
      0u);
  Run second = Stream();
  EXPECT_EQ(second.offset, first.offset);
  EXPECT_EQ(second.loopedFrames, first.loopedFrames);
}

// The other rates of the product loop back as whole: 44.1 and 88.2 kHz take
// the fractional packet pattern, 96 kHz the largest packets.
TEST_F(IsoLoopbackTest, TheOtherRatesLoopBackWhole) {
  const ULONG rates[] = {44100, 48000, 88200, 96000};
  for (ULONG index : {0u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << rates[index] << " Hz");
    Run run = Stream(index, 3);
    EXPECT_GT(run.loopedFrames, rates[index] * 29 / 10);
    EXPECT_EQ(run.breaks, 0u);
    EXPECT_EQ(run.captureBreaks, 0u);
    EXPECT_EQ(run.deviceUnderruns, 0u);
    EXPECT_EQ(run.outOfWindow, 0u);
    EXPECT_EQ(
        run.flags & (UsbPipeLayer::StatusUnderrun | UsbPipeLayer::StatusInTrouble | UsbPipeLayer::StatusOutTrouble),
        0u);
  }
}

}  // namespace
