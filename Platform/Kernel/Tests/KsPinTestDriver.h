// A filter with two streaming pins for the stand-in's pin contract tests,
// published through a run-time factory: pin 0 hands frames out (data flow
// OUT, processed only when it asks, in RUN only), pin 1 takes frames in
// (data flow IN, processed in RUN when a frame arrives). Each pin has two
// data ranges of one major format: range 0 with subformat A, range 1 with
// subformat B, both with the same specifier. What reaches the dispatch is
// logged; SetDataFormat, SetDeviceState and Process answer as the test
// tells them.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ks.h>

#include "CallLog.h"

namespace KsPinTest {

// {7B2E0C01-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kCategory = {0x7B2E0C01, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C02-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kMajor = {0x7B2E0C02, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C03-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kSubA = {0x7B2E0C03, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C04-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kSubB = {0x7B2E0C04, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C05-3C4D-4E5F-8091-A2B3C4D5E6F7}
inline constexpr GUID kSpecifier = {0x7B2E0C05, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
// {7B2E0C06-3C4D-4E5F-8091-A2B3C4D5E6F7}: a pin property (GET answers the
// pin's id).
inline constexpr GUID kPinPropertySet = {
    0x7B2E0C06, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

enum PinId : ULONG { kOut = 0, kIn = 1, kPinCount };

extern const KSFILTER_DESCRIPTOR kFilter;

struct Log : CallLog {
  // SetDataFormat's answer per range index.
  NTSTATUS formatAnswers[2] = {STATUS_SUCCESS, STATUS_SUCCESS};
  // SetDeviceState refuses a move to this state (-1: none).
  int refuseState = -1;
  std::atomic<PKSPIN> pins[kPinCount] = {};
  std::atomic<int> processCalls[kPinCount] = {};
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  std::atomic<std::thread::id> processThread{};
  std::function<void(PKSPIN)> process;  // runs inside Process when set

  void Reset();
};
Log &TheLog();

}  // namespace KsPinTest
