// A filter with three streaming pins for the stand-in's pin contract tests,
// published through a run-time factory: pin 0 hands frames out (data flow
// OUT, processed only when it asks, in RUN only), pin 1 takes frames in
// (data flow IN, processed in RUN when a frame arrives), pin 2 is pin 1
// processed asynchronously (KSPIN_FLAG_ASYNCHRONOUS_PROCESSING). Each pin has two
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
#include "KsPinTestIds.h"

namespace KsPinTest {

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
  std::function<void(PKSPIN)> closing;  // runs inside Close when set

  void Reset();
};
Log &TheLog();

}  // namespace KsPinTest
