// Clients of the test device killed at random points (SIGKILL), or exiting
// while a call of theirs waits on the driver, leave no locked memory, pended
// request, referenced event or open file behind, and the device sees
// cleanup and close for every open.
#include "Devices/DeviceFixture.h"
#include "Devices/PeriodClient.h"

#include <chrono>
#include <random>
#include <thread>

namespace {

using DeviceKillTest = DeviceFixture;

constexpr int kRounds = 300;
constexpr int kClientsPerRound = 2;

TEST_F(DeviceKillTest, KilledClientsLeaveNothingBehind) {
  auto before = Stats();
  ASSERT_TRUE(before);
  // Closes finish on the daemon's kernel threads, after CloseHandle returns:
  // the baseline is this process's requestor and the device's interface.
  ASSERT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
  auto baseline = machine().DeviceCounts();
  auto objects = machine().Counts();
  ASSERT_TRUE(baseline && objects);

  std::mt19937 random(20261212);
  for (int round = 0; round < kRounds; ++round) {
    PROCESS_INFORMATION clients[kClientsPerRound];
    for (PROCESS_INFORMATION &client : clients) client = Start(u"\"" + std::u16string(kClient) + u"\" " + path_);
    // Every other round kills once a client has the device open, so that
    // kills land in its requests however slowly the clients start.
    if (round % 2 == 1) {
      ASSERT_TRUE(machine::WaitUntil([&] {
        auto now = machine().DeviceCounts();
        return now && now->files > baseline->files;
      })) << "round " << round;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    for (PROCESS_INFORMATION &client : clients) ASSERT_TRUE(TerminateProcess(client.hProcess, 1)) << round;
    for (PROCESS_INFORMATION &client : clients) ASSERT_EQ(Finish(client), 1u) << "round " << round;
  }
  ASSERT_TRUE(CountsReturnTo(*baseline));
  EXPECT_EQ(machine().Counts(), objects);
  auto after = Stats();
  ASSERT_TRUE(after);
  // Between the two counts: the first Stats handle's cleanup, the clients'
  // opens, and the second Stats handle's open, which is still open.
  EXPECT_EQ(after->opens - before->opens, after->cleanups - before->cleanups);
  EXPECT_EQ(after->cleanups - before->cleanups, after->closes - before->closes);
  EXPECT_GT(after->opens - before->opens, 1u);
  EXPECT_EQ(after->streams, 0u);
  EXPECT_EQ(after->pended, 0u);
}

// The client's exit comes while another of its threads waits for the
// daemon's answer to a request held in the device's dispatch routine: the
// exit waits neither for that answer nor for its own bound, its whole code
// is reported, and once the dispatch returns nothing is left.
TEST_F(DeviceKillTest, AClientExitingWhileItsCallWaitsOnTheDriverEnds) {
  ASSERT_TRUE(Stats());  // this process's requestor is part of the baseline
  ASSERT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"DeviceExitTestGo");
  ASSERT_NE(go, nullptr);
  PROCESS_INFORMATION client = Start(u"\"" + std::u16string(kClient) + u"\" " + path_ + u" exit-waiting");
  ASSERT_TRUE(WaitForStat(&TestStats::waiting, 1));
  ASSERT_TRUE(SetEvent(go));
  EXPECT_EQ(Finish(client), 0xC0DE0006u);
  HANDLE control = Open();
  EXPECT_TRUE(Control(control, IOCTL_TEST_RELEASE));
  CloseHandle(control);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
  CloseHandle(go);
}

}  // namespace
