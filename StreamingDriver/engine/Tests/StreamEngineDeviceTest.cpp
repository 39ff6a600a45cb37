// The stream engine under its real transport client role, on the product's
// device model against the simulated Tavra: streaming switched on by the
// first stream, rate changes, and the ramp of a render owner returning to a
// capture owner through the device's loopback, on the stepped clock, with
// DPCs on several CPUs (the real-time clock: StreamEngineRealTimeTest.cpp).
#include <PoolTags.h>

#include "EngineOnDevice.h"

namespace {

using StreamEngineDeviceTest = EngineOnDevice<Kernel::ClockMode::AutoAdvance, Kernel::DpcMode::Deterministic>;

TEST_F(StreamEngineDeviceTest, TheFirstStartStreamsTheDeviceAndTheLastStopEndsIt) {
  // Past the 8 ms that follow the start's rate request.
  host.StepBy(20 * Ms);
  capture = std::make_unique<CaptureOwner>(*engine, 0, 2, Period);
  ASSERT_EQ(capture->Start(), 0);
  EXPECT_TRUE(model->GetCore().GetUsbLayer().IsIsoStreaming());
  EXPECT_EQ(listener.States(), std::vector<bool>{true});
  host.StepBy(50 * Ms);
  EXPECT_GT(capture->Periods(), 10);
  engine->SetStreamRunning(capture->stream, false);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_FALSE(model->GetCore().GetUsbLayer().IsIsoStreaming());
  EXPECT_EQ(listener.States(), (std::vector<bool>{true, false}));
}

TEST_F(StreamEngineDeviceTest, ARateChangeReachesTheDeviceFromTheCoresWorkItem) {
  ULONG id = 0;
  EXPECT_EQ(engine->SetSampleRate(&id, Rate96k), 96000u);
  EXPECT_EQ(listener.Rates(), (std::vector<std::pair<ULONG, ULONG>>{{0, 96000}}));
  host.StepBy(5 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  EXPECT_EQ(SetData(0), (std::vector<UCHAR>{0x00, 0x77, 0x01, 0x00}));
  EXPECT_EQ(model->GetCore().GetUsbLayer().SampleRate(), 96000u);
  id = 9;
  EXPECT_EQ(engine->SetSampleRate(&id, Rate48k), 96000u);
  EXPECT_EQ(id, 0u);
}

// Ten seconds at 48 kHz: the ramp comes back unchanged at one offset, no
// stream reports trouble once both run, and the engine allocates nothing.
TEST_F(StreamEngineDeviceTest, ARampPlayedComesBackRecordedAtAConstantOffset) {
  StartLoopback();
  Kernel::TagUsage objects = host.GetPool().Usage(StreamingObjectTag);
  Kernel::TagUsage rings = host.GetPool().Usage(RingBufferTag);
  ASSERT_EQ(render->Start(), E_PENDING);
  ASSERT_EQ(capture->Start(), 0);
  host.StepBy(100 * Ms);
  render->ClearStatuses();
  capture->ClearStatuses();
  host.StepBy(10'000 * Ms);
  EXPECT_TRUE(render->Statuses().empty());
  EXPECT_TRUE(capture->Statuses().empty());
  EXPECT_EQ(host.GetPool().Usage(StreamingObjectTag).allocations, objects.allocations);
  EXPECT_EQ(host.GetPool().Usage(RingBufferTag).allocations, rings.allocations);
  RoundTrip trip = Compare();
  EXPECT_GT(trip.looped, 9'900u * 48);
  EXPECT_EQ(trip.breaks, 0u);
  EXPECT_GT(render->Played(), 10'000u * 48);
}

// The same path with the DPCs spread over several CPUs: the ramp still
// returns whole, and no lock is taken out of order.
using StreamEngineMultiCpuTest = EngineOnDevice<Kernel::ClockMode::AutoAdvance, Kernel::DpcMode::MultiCpu>;

TEST_F(StreamEngineMultiCpuTest, ARampPlayedComesBackRecordedAtAConstantOffset) {
  StartLoopback();
  ASSERT_EQ(render->Start(), E_PENDING);
  ASSERT_EQ(capture->Start(), 0);
  RunFor(2'000 * Ms);
  ASSERT_TRUE(host.WaitIdle());
  RoundTrip trip = Compare();
  EXPECT_GT(trip.looped, 1'900u * 48);
  EXPECT_EQ(trip.breaks, 0u);
}

}  // namespace
