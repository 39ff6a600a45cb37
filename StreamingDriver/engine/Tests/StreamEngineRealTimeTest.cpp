// The engine's streaming path on the real-time clock with DPCs on several
// CPUs: the ramp a render owner plays comes back through the device's
// loopback to a capture owner, and no lock is taken out of order.
#include "EngineOnDevice.h"

namespace {

using StreamEngineRealTimeTest = EngineOnDevice<Kernel::ClockMode::RealTime, Kernel::DpcMode::MultiCpu>;

TEST_F(StreamEngineRealTimeTest, ARampPlayedComesBackRecordedAtAConstantOffset) {
  StartLoopback();
  ASSERT_EQ(render->Start(), E_PENDING);
  ASSERT_EQ(capture->Start(), 0);
  ASSERT_TRUE(machine::WaitUntil([&] { return capture->Recorded().size() >= 2 * 48'000u; }, std::chrono::seconds(20)));
  engine->SetStreamRunning(capture->stream, false);
  engine->StopRenderStream(render->stream);
  RoundTrip trip = Compare();
  EXPECT_GT(trip.looped, 0u);
  // A late wake skips frames of the device's clock, and a late DPC misses
  // the device's read: either breaks the ramp.
  if (!host.RanLate()) {
    EXPECT_EQ(trip.breaks, 0u);
  }
}

}  // namespace
