#include "HostCallbacks.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace AsioHost {
namespace {

std::mutex journalLock;
std::vector<std::string> journal;

template <class... Args>
void Record(const char *format, Args... args) {
  char line[160];
  std::snprintf(line, sizeof(line), format, args...);
  std::lock_guard<std::mutex> guard(journalLock);
  journal.emplace_back(line);
}

void BufferSwitch(LONG index, ASIOBool directProcess) {
  Record("bufferSwitch(%d, %d)", static_cast<int>(index), static_cast<int>(directProcess));
}

void SampleRateDidChange(ASIOSampleRate rate) { Record("sampleRateDidChange(%g)", rate); }

// The answers of a host that supports time info and nothing optional else.
LONG AsioMessage(LONG selector, LONG value, void *, double *) {
  Record("asioMessage(%d, %d)", static_cast<int>(selector), static_cast<int>(value));
  switch (selector) {
    case kAsioSelectorSupported:
      return value == kAsioResetRequest || value == kAsioEngineVersion || value == kAsioSupportsTimeInfo ? 1 : 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioSupportsTimeInfo:
    case kAsioResetRequest:
      return 1;
    default:
      return 0;
  }
}

ASIOTime *BufferSwitchTimeInfo(ASIOTime *params, LONG index, ASIOBool directProcess) {
  Record("bufferSwitchTimeInfo(%d, %d, flags 0x%x)", static_cast<int>(index), static_cast<int>(directProcess),
         params ? static_cast<unsigned>(params->timeInfo.flags) : 0u);
  return params;
}

ASIOCallbacks callbacks = {BufferSwitch, SampleRateDidChange, AsioMessage, BufferSwitchTimeInfo};

}  // namespace

ASIOCallbacks *RecordingCallbacks() { return &callbacks; }

std::vector<std::string> TakeRecordedCalls() {
  std::lock_guard<std::mutex> guard(journalLock);
  return std::exchange(journal, {});
}

}  // namespace AsioHost
