// The round trip through a simulated Tavra in loopback, in lockstep with the
// stepped kernel (AsioLockstepFixture.h), at every rate with 512 frames, and
// 1024 frames, which the kernel splits into two engine periods: one constant
// for every sample of a run, the same in a second run.
#include <gtest/gtest.h>

#include "AsioLockstepFixture.h"

namespace AsioTesting {
namespace {

class AsioRoundTripLargeBufferTest : public AsioLockstepFixture {};

TEST_F(AsioRoundTripLargeBufferTest, TheRoundTripIsOneConstant) {
  const struct {
    double rate;
    LONG size;
  } cases[] = {{44100, 512}, {48000, 512}, {88200, 512}, {96000, 512}, {48000, 1024}};
  for (auto c : cases) ExpectOneConstantRoundTrip(c.rate, c.size);
}

}  // namespace
}  // namespace AsioTesting
