// The round trip through a simulated Tavra in loopback, in lockstep with the
// stepped kernel (AsioLockstepFixture.h), at every rate with its smallest
// buffer, with 512 frames, and with 1024 frames, which the kernel splits into
// two engine periods: one constant for every sample of a run, the same in a
// second run. One instance per row, so that the program's parts deal the
// rows out among them.
#include <string>

#include <gtest/gtest.h>

#include "AsioLockstepFixture.h"

namespace AsioTesting {
namespace {

struct RoundTripRow {
  double rate;
  LONG size;
};

class AsioRoundTripTest : public AsioLockstepFixture, public ::testing::WithParamInterface<RoundTripRow> {};

std::string RoundTripRowName(const ::testing::TestParamInfo<RoundTripRow> &row) {
  return std::to_string(static_cast<int>(row.param.rate)) + "Hz" + std::to_string(row.param.size);
}

TEST_P(AsioRoundTripTest, TheRoundTripIsOneConstant) { ExpectOneConstantRoundTrip(GetParam().rate, GetParam().size); }

INSTANTIATE_TEST_SUITE_P(SmallestBuffer, AsioRoundTripTest,
                         ::testing::Values(RoundTripRow{44100, 64}, RoundTripRow{48000, 64}, RoundTripRow{88200, 128},
                                           RoundTripRow{96000, 128}),
                         RoundTripRowName);
INSTANTIATE_TEST_SUITE_P(LargeBuffer, AsioRoundTripTest,
                         ::testing::Values(RoundTripRow{44100, 512}, RoundTripRow{48000, 512},
                                           RoundTripRow{88200, 512}, RoundTripRow{96000, 512},
                                           RoundTripRow{48000, 1024}),
                         RoundTripRowName);

}  // namespace
}  // namespace AsioTesting
