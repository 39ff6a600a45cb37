// Tavras plugged and unplugged while clients open the control filter, enable
// its events and are killed (SIGKILL) at random points: the daemon's object,
// handle and device counts and the kernel's pool return to their baseline,
// every device is removed and the driver unloaded, and no waiter hangs.
#include <chrono>
#include <random>
#include <thread>

#include "ControlFilterFixture.h"

namespace {

// The rounds run in four parts of 75, each with a seed of its own on a
// machine of its own (ControlFilterFixture), which CTest runs side by side
// (CMakeLists.txt: PARTS).
class ControlFilterChurnTest : public ControlFilterFixture, public ::testing::WithParamInterface<int> {};

constexpr int kRounds = 75;
constexpr int kClientsPerRound = 2;

TEST_P(ControlFilterChurnTest, PlugsUnplugsAndKilledClientsLeaveNothingBehind) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"Local\\ControlFilterChurn");
  auto baseline = machine().DeviceCounts();
  auto objects = machine().Counts();
  ASSERT_TRUE(baseline && objects);

  std::mt19937 random(20261213 + GetParam());
  std::u16string paths[2];
  for (int round = 0; round < kRounds; ++round) {
    // Two ports in turn: a port is plugged again while its last device may
    // still wait for the closes of the clients killed with it.
    const uint32_t port = 1 + round % 2;
    std::u16string path = PlugAndFind(port);
    ASSERT_FALSE(path.empty()) << "round " << round;
    // A Tavra plugged again into the same port gets the same path, that of
    // a USB device, also while the port's last device has not gone.
    ASSERT_EQ(path.rfind(u"\\\\?\\usb#vid_8c3f&pid_c3d7#", 0), 0u) << "round " << round;
    if (paths[port - 1].empty()) paths[port - 1] = path;
    ASSERT_EQ(path, paths[port - 1]) << "round " << round;
    PROCESS_INFORMATION clients[kClientsPerRound];
    for (PROCESS_INFORMATION &client : clients) client = StartClient(u"hold " + path + u" Local\\ControlFilterChurn");
    // Every other round goes on once a client has the filter open, so that
    // kills and unplugs land in its requests however slowly clients start.
    if (round % 2 == 1) {
      ASSERT_TRUE(machine::WaitUntil([&] {
        auto now = machine().DeviceCounts();
        return now && now->files > baseline->files;
      })) << "round " << round;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    const bool unplugFirst = random() % 2 == 0;
    if (unplugFirst) {
      ASSERT_TRUE(machine().UnplugTavra(port).Succeeded()) << "round " << round;
    }
    for (PROCESS_INFORMATION &client : clients) TerminateProcess(client.hProcess, 1);
    if (!unplugFirst) {
      ASSERT_TRUE(machine().UnplugTavra(port).Succeeded()) << "round " << round;
    }
    // Killed (1), or ended before: the path was gone (3) or the device
    // refused the enable after its removal (7).
    for (PROCESS_INFORMATION &client : clients) {
      DWORD code = Finish(client);
      ASSERT_TRUE(code == 1 || code == 3 || code == 7) << "round " << round << " exit " << code;
    }
  }
  EXPECT_TRUE(KernelIdleAndClean());
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts() == baseline; }));
  EXPECT_EQ(machine().Counts(), objects);
  CloseHandle(ready);
}

INSTANTIATE_TEST_SUITE_P(Parts, ControlFilterChurnTest, ::testing::Range(0, 4));

}  // namespace
