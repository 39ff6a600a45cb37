// The device model on an external clock: the 750 ms lock poll against the
// simulated Tavra's clock inputs, and the driver following a locked clock.
#include "DeviceModelFixture.h"
#include "EngineDoubles.h"

using Simulator::FaultAction;
using Simulator::RequestMatch;
using Kind = RecordingSink::Kind;

namespace {

class DeviceModelClockTest : public DeviceModelFixture {
 protected:
  static constexpr UCHAR Spdif = 0x83;

  // S/PDIF selected with the driver at 48000 and idle, its signal locked at
  // `rate`; the sink's record starts after the selection.
  void SelectSpdifAt(ULONG rate) {
    Create();
    engine = std::make_unique<StreamEngine>(&model->GetTransport());
    engine->SetListener(&listener);
    ASSERT_EQ(SetRate(Rate48k), 48000u);
    // The rate request goes from a work item.
    host.StepBy(5 * Ms);
    SetSpdif(true, rate);
    ASSERT_EQ(model->SelectClockSource(2), STATUS_SUCCESS);
    EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{RecordingSink::Clock(2, 1, 48000)});
    sink.events.clear();
    stack->device.ClearControlLog();
  }
  void TearDown() override {
    engine.reset();
    DeviceModelFixture::TearDown();
  }
  void SetSpdif(bool present, ULONG rate) {
    stack->device.Audio().Clock().SetExternal(Spdif, {present, rate}, host.Now());
  }
  // Past the next tick and the poll's requests, which complete on the bus's
  // next microframes.
  void NextPoll() {
    host.StepBy((UsbAudioDevice::PollPeriodMs + 5) * Ms);
    ASSERT_TRUE(host.WaitIdle());
  }
  bool AnySet() const {
    for (const auto &setup : ClassRequests())
      if (setup.requestType == 0x21) return true;
    return false;
  }

  std::unique_ptr<StreamEngine> engine;
  RecordingListener listener;
};

TEST_F(DeviceModelClockTest, ALockedExternalClockAtAnotherRateBecomesTheRateInForce) {
  SelectSpdifAt(44100);
  NextPoll();
  EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{RecordingSink::Clock(2, 2, 44100)});
  EXPECT_EQ(Rate(), 44100u);
  EXPECT_EQ(listener.Rates(), (std::vector<std::pair<ULONG, ULONG>>{{0, 48000}, {0, 44100}}));
  EXPECT_FALSE(AnySet());
  sink.events.clear();

  NextPoll();
  EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{RecordingSink::Clock(2, 1, 44100)});
  EXPECT_EQ(model->GetCachedLockState(), 1u);
  sink.events.clear();

  // A rate that still snaps to the one in force is only a device rate change.
  SetSpdif(true, 44110);
  NextPoll();
  EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{{Kind::DeviceRateChanged}});
  sink.events.clear();

  SetSpdif(false, 44100);
  NextPoll();
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].state, 0u);
  EXPECT_EQ(model->GetCachedLockState(), 0u);
  EXPECT_EQ(Rate(), 44100u);
  EXPECT_FALSE(AnySet());
}

TEST_F(DeviceModelClockTest, AClockThatCannotBeAskedCountsAsLockedAtTheRateInForce) {
  SelectSpdifAt(44100);
  stack->device.Faults().Add({RequestMatch::ClassEntity(Spdif, 1, false), FaultAction::Stall});
  EXPECT_EQ(model->GetClockLockState(), 1u);
  EXPECT_EQ(Rate(), 48000u);
  EXPECT_FALSE(ClassRequests().empty());
  // The internal clock is locked without asking the device.
  stack->device.Faults().Clear();
  ASSERT_EQ(model->SelectClockSource(0), STATUS_SUCCESS);
  stack->device.ClearControlLog();
  EXPECT_EQ(model->GetClockLockState(), 1u);
  EXPECT_TRUE(ClassRequests().empty());
}

// The device never answers the poll's request: while the poll waits out the
// USB layer's time-out, a caller gets the cached state at once.
TEST_F(DeviceModelClockTest, AskingWhileAPollWaitsForTheDeviceGivesTheCachedState) {
  SelectSpdifAt(48000);
  stack->device.Faults().Add({RequestMatch::ClassEntity(Spdif, 1, false), FaultAction::NoAnswer, 1});
  {
    // The test thread counts as running, so the clock does not jump past the
    // time-out while the poll waits.
    Kernel::KernelThreadScope running;
    host.StepBy((UsbAudioDevice::PollPeriodMs + 5) * Ms);
    ASSERT_EQ(ClassRequests().size(), 1u);
    EXPECT_EQ(model->GetClockLockState(), 1u);
    EXPECT_EQ(ClassRequests().size(), 1u);
    host.StepBy(600 * Ms);
  }
  ASSERT_TRUE(host.WaitIdle());
  // The time-out counts as a lock at the rate in force, which the first poll
  // reports.
  EXPECT_EQ(model->GetCachedLockState(), 1u);
  EXPECT_EQ(sink.events, std::vector<RecordingSink::Event>{RecordingSink::Clock(2, 1, 48000)});
}

}  // namespace
