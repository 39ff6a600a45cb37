// Processes that create objects, wait, and are killed at random points leave
// the machine's object and handle counts where they were, and nobody hangs.
#include "ProgramFixture.h"

#include <chrono>
#include <random>
#include <thread>

namespace {

using RundownStressTest = ProgramFixture;

constexpr int kRounds = 300;
constexpr int kChildrenPerRound = 2;

TEST_F(RundownStressTest, KilledProcessesLeaveNothingBehind) {
  // This process meets the children on one of their named mutexes.
  HANDLE shared = CreateMutexW(nullptr, FALSE, u"Global\\churn0m");
  ASSERT_NE(shared, nullptr);
  auto baseline = machine().Counts();
  ASSERT_TRUE(baseline);

  std::mt19937 random(20261212);
  for (int round = 0; round < kRounds; ++round) {
    PROCESS_INFORMATION children[kChildrenPerRound];
    for (PROCESS_INFORMATION &child : children)
      child = StartProbe(u"churn " + HandleText(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(random()))));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
    for (PROCESS_INFORMATION &child : children) ASSERT_TRUE(TerminateProcess(child.hProcess, 1)) << round;
    DWORD taken = WaitForSingleObject(shared, machine::kWaitBoundMs);
    ASSERT_TRUE(taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) << "round " << round << ": " << taken;
    ASSERT_TRUE(ReleaseMutex(shared));
    for (PROCESS_INFORMATION &child : children) ASSERT_EQ(Finish(child), 1u) << round;
  }
  EXPECT_EQ(machine().Counts(), baseline);
  CloseHandle(shared);
}

}  // namespace
