// One clock in the machine: the performance counter a program reads and the
// one the daemon's kernel reads (what a driver reports as a position or a
// presentation time) are the same clock, in real time and when stepped.
#include <windows.h>

#include <filesystem>

#include <machine/MachineTest.h>
#include <win32/machine.h>

#include "machine/TempFolder.h"

namespace {

int64_t ProgramCounter() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

class KernelClockTest : public machine::MachineTest {};

// The kernel's frame may have begun up to 1 ms before the program's read.
TEST_F(KernelClockTest, ARealTimeKernelReadsTheProgramsPerformanceCounter) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (int round = 0; round < 20; ++round) {
    int64_t before = ProgramCounter();
    std::optional<machine::KernelClock> kernel = machine().StepKernel();
    int64_t after = ProgramCounter();
    ASSERT_TRUE(kernel);
    EXPECT_FALSE(kernel->stepped);
    EXPECT_EQ(kernel->performanceFrequency, frequency.QuadPart);
    EXPECT_LE(kernel->performanceCounter, after);
    EXPECT_GE(kernel->performanceCounter, before - frequency.QuadPart / 1000);
  }
  // A real-time kernel is not stepped.
  EXPECT_FALSE(machine().StepKernel(10'000));
}

// A machine whose machine.json asks for a stepped kernel: programs read the
// kernel's time, which moves only when stepped.
TEST_F(KernelClockTest, ASteppedKernelMovesEveryClockOfTheMachineTogether) {
  const std::string folder = machine::MakeTempFolder("tvk-");
  ASSERT_FALSE(folder.empty());
  machine::MachineConfig config;
  config.kernelStepped = true;
  ASSERT_TRUE(machine::WriteMachineConfig(folder, config));
  std::string error;
  auto stepped = machine::Machine::Boot(folder, machine::Machine::Lifetime::OwnedByCaller, &error);
  ASSERT_TRUE(stepped) << error;
  TavraDetachMachine();
  ASSERT_TRUE(TavraAttachMachine(folder.c_str()));

  int64_t atBoot = ProgramCounter();
  ULONGLONG ticksAtBoot = GetTickCount64();
  std::optional<machine::KernelClock> kernel = stepped->StepKernel();
  ASSERT_TRUE(kernel);
  EXPECT_TRUE(kernel->stepped);
  EXPECT_EQ(kernel->interruptTime, 10'000'000);  // 1 s, so that no reading is 0
  EXPECT_EQ(kernel->performanceCounter, atBoot);
  EXPECT_EQ(ProgramCounter(), atBoot);  // nothing moves it but a step
  kernel = stepped->StepKernel(250'000);
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->interruptTime, 10'250'000);
  EXPECT_EQ(ProgramCounter(), kernel->performanceCounter);
  EXPECT_EQ(GetTickCount64(), ticksAtBoot + 25);

  TavraDetachMachine();
  stepped->Stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(TavraAttachMachine(root().c_str()));
}

}  // namespace
