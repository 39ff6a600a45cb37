/*
 * Points the daemon at the test kernel module before the machine boots, then stores the single
 * test-device interface so tests can open it. Stats opens a new handle for each query and closes
 * it again, so it does not itself hold the device open. WaitForStat polls one TestStats field,
 * chosen by member pointer, until it reaches a count. CountsReturnTo waits for the daemon's I/O
 * counts to match and, on a mismatch, reports all six counts.
 */
#include "DeviceFixture.h"

#include <cstdlib>

#include "PeriodClient.h"

void DeviceFixture::SetUp() {
  // The daemon reads this at boot.
  setenv("TAVRA_KERNEL_MODULES", TAVRA_TEST_DEVICE_PATH, 1);
  ProgramFixture::SetUp();
  if (HasFatalFailure()) return;
  InstallProgram("DeviceClient", kClient);
  std::vector<std::u16string> paths = machine().DeviceInterfaces(&kTestDeviceCategory);
  // The test module must publish exactly one interface; otherwise setup stops and path_ stays
  // empty.
  ASSERT_EQ(paths.size(), 1u);
  path_ = paths[0];
}

void DeviceFixture::TearDown() {
  unsetenv("TAVRA_KERNEL_MODULES");
  ProgramFixture::TearDown();
}

HANDLE DeviceFixture::Open(DWORD flags) {
  return CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::optional<TestStats> DeviceFixture::Stats() {
  HANDLE device = Open();
  if (device == INVALID_HANDLE_VALUE) return std::nullopt;
  TestStats stats{};
  bool answered = Control(device, IOCTL_TEST_STATS, nullptr, 0, &stats, sizeof stats);
  CloseHandle(device);
  // A failed open or a failed query both give nullopt, so WaitForStat keeps polling.
  if (!answered) return std::nullopt;
  return stats;
}

bool DeviceFixture::WaitForStat(uint32_t TestStats::*field, uint32_t count) {
  return machine::WaitUntil([&] {
    auto stats = Stats();
    return stats && (*stats).*field == count;
  });
}

bool DeviceFixture::CountsReturnTo(const machine::DeviceIoCounts &expected) {
  // Compares the optional with the expected counts, so a daemon that does not answer never
  // matches.
  if (machine::WaitUntil([&] { return machine().DeviceCounts() == expected; })) return true;
  auto now = machine().DeviceCounts();
  if (!now) {
    ADD_FAILURE() << "device counts: the daemon does not answer";
    return false;
  }
  ADD_FAILURE() << "device counts (files, requests, event references, locked ranges, requestors, interfaces): "
                << now->files << " " << now->requests << " " << now->eventReferences << " " << now->lockedRanges << " "
                << now->requestors << " " << now->interfaces << ", expected " << expected.files << " " << expected.requests
                << " " << expected.eventReferences << " " << expected.lockedRanges << " " << expected.requestors << " "
                << expected.interfaces;
  return false;
}
