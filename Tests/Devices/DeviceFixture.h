// A machine whose daemon has loaded the test device, with the device client
// installed; helpers for the device's path and counters.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "ProgramFixture.h"
#include "TestDeviceIoctls.h"

class DeviceFixture : public ProgramFixture {
 protected:
  static constexpr const char16_t *kClient = u"C:\\Tools\\DeviceClient.exe";

  void SetUp() override;
  void TearDown() override;

  HANDLE Open(DWORD flags = 0);
  std::optional<TestStats> Stats();
  // Polls (bounded) until the device's count (pended requests, waiting
  // dispatch routines...) is `count`.
  bool WaitForStat(uint32_t TestStats::*field, uint32_t count);
  bool WaitForPended(uint32_t count) { return WaitForStat(&TestStats::pended, count); }
  // Polls (bounded) until the daemon's device counts equal `expected`.
  // Waits until the daemon's device counts equal these; on failure, says
  // which count stayed off (a test failure, so the run shows it).
  bool CountsReturnTo(const machine::DeviceIoCounts &expected);

  std::u16string path_;
};
