// The long stepped soak: stepped time at 48000 Hz with the smallest buffer
// while the simulated Tavra's clock runs 100 ppm fast, the host in lockstep
// (AsioLockstepFixture.h) measuring the loopback. Prints the glitches
// (status messages, reset requests, loopback mismatches; the goal is none),
// the round trip, the stepped time and the wall time it took. The stepped
// seconds come from TAVRA_SOAK_SECONDS (an hour when unset). A benchmark,
// not a test: scripts/bench.sh runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "AsioLockstepFixture.h"

namespace AsioTesting {
namespace {

constexpr uint64_t kSoakRate = 48000;
constexpr LONG kSoakBuffer = 64;

uint64_t SoakSeconds() {
  const char *text = std::getenv("TAVRA_SOAK_SECONDS");
  const uint64_t seconds = text ? std::strtoull(text, nullptr, 10) : 0;
  return seconds > 0 ? seconds : 3600;
}

class AsioDriftSoakBench : public AsioLockstepFixture {};

TEST_F(AsioDriftSoakBench, SteppedTimeWithAHundredPpmOfDrift) {
  const uint64_t seconds = SoakSeconds();
  Arrive(kLockstepPort);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::Loopback, 1), 0u);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::ClockDrift, 100), 0u);
  const auto started = std::chrono::steady_clock::now();
  const LockstepFigures run = Lockstep(kSoakRate, kSoakBuffer, seconds * kSoakRate / kSoakBuffer);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%llu s of stepped time at %llu Hz, %d frames, 100 ppm drift, in %.0f s of wall time: "
              "status messages %llu, reset requests %llu, loopback mismatches %llu (checked %llu), resyncs %llu; "
              "round trip %lld (%lld to %lld)\n",
              static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(kSoakRate),
              static_cast<int>(kSoakBuffer), wall, static_cast<unsigned long long>(run.messages),
              static_cast<unsigned long long>(run.resets), static_cast<unsigned long long>(run.mismatches),
              static_cast<unsigned long long>(run.checked), static_cast<unsigned long long>(run.resyncs),
              static_cast<long long>(run.roundTrip), static_cast<long long>(run.smallest),
              static_cast<long long>(run.largest));
  EXPECT_EQ(run.messages, 0u);
  EXPECT_EQ(run.resets, 0u);
  EXPECT_EQ(run.mismatches, 0u);
  EXPECT_GT(run.checked, 0u);
}

}  // namespace
}  // namespace AsioTesting
