// The round trip through a simulated Tavra in loopback, in lockstep with the
// stepped kernel (AsioLockstepFixture.h), at every rate with its smallest
// buffer: one constant for every sample of a run, the same in a second run.
#include <gtest/gtest.h>

#include "AsioLockstepFixture.h"

namespace AsioTesting {
namespace {

class AsioRoundTripSmallestBufferTest : public AsioLockstepFixture {};

TEST_F(AsioRoundTripSmallestBufferTest, TheRoundTripIsOneConstant) {
  const struct {
    double rate;
    LONG size;
  } cases[] = {{44100, 64}, {48000, 64}, {88200, 128}, {96000, 128}};
  for (auto c : cases) ExpectOneConstantRoundTrip(c.rate, c.size);
}

}  // namespace
}  // namespace AsioTesting
