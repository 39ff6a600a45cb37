// The round trip through a simulated Tavra in loopback, in lockstep with the
// stepped kernel (AsioLockstepFixture.h), at every rate with its smallest
// buffer, with 512 frames, and with 1024 frames, which the kernel splits into
// two engine periods: one constant for every sample of a run, exactly the
// figure the driver's stream positions give (ExpectedRoundTrip), on a fresh
// plug, through a sequence of rates and sizes on one plug, and for two hosts
// in turn. One instance per row, so that the program's parts deal the rows
// out among them.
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

// One plug through a sequence of rates and sizes: each run begins where a
// fresh plug would, whatever streamed before (the device drops what its
// loop held when its stream stopped or its rate changed).
TEST_F(AsioRoundTripTest, ASequenceOnOnePlugKeepsEachFigure) {
  Arrive(kLockstepPort);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::Loopback, 1), 0u);
  for (RoundTripRow row : {RoundTripRow{48000, 64}, RoundTripRow{96000, 128}, RoundTripRow{48000, 64},
                           RoundTripRow{44100, 64}, RoundTripRow{48000, 512}, RoundTripRow{48000, 64}})
    ExpectDocumentedRoundTrip(row.rate, row.size);
}

// Two hosts one after the other on one plug at one rate, each with a driver
// object and handles of its own: where in the device's frames the second
// stream starts (at 44100 and 88200 Hz a packet's frames depend on it)
// does not move its round trip.
TEST_F(AsioRoundTripTest, TwoHostsInTurnOnOnePlugMeasureTheSame) {
  Arrive(kLockstepPort);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::Loopback, 1), 0u);
  for (RoundTripRow row : {RoundTripRow{44100, 64}, RoundTripRow{88200, 128}})
    for (int host = 0; host < 2; ++host) ExpectDocumentedRoundTrip(row.rate, row.size);
}

}  // namespace
}  // namespace AsioTesting
