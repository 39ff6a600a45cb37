/*
 * Records every driver callback so the script can print it later. Each callback is formatted into
 * a shared journal under a lock, and TakeRecordedCalls swaps out the whole journal at once. Buffer
 * switches skip the journal while a meter is attached, because the pointer is read afresh on every
 * switch. asioMessage also counts reset requests and selectors of 200 and above in atomics that
 * TakeMessageCounts reads and zeroes. The first reset request signals an event that
 * WaitForResetRequest waits on.
 */
#include "HostCallbacks.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "LoopbackMeter.h"

namespace AsioHost {
namespace {

std::mutex journalLock;
// Appended on the driver's callback thread and taken on the script's thread, so every access holds
// journalLock.
std::vector<std::string> journal;
// Atomic because AttachMeter stores from the script's thread while each switch loads it on the
// driver's thread.
std::atomic<LoopbackMeter *> attachedMeter{nullptr};
std::atomic<uint64_t> resetRequests{0};
std::atomic<uint64_t> statusMessages{0};
// Set by the first reset request; manual reset, never cleared.
HANDLE ResetRequested() {
  // A function-local static is created once, on first use, even when two threads reach it
  // together. Manual reset (TRUE) keeps it signalled after the first request, so every later wait
  // succeeds at once.
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Whether a meter took the switch; `position` -1 without time info.
bool Metered(LONG index, int64_t position) {
  LoopbackMeter *meter = attachedMeter.load();
  if (meter) meter->Switch(index, position);
  return meter != nullptr;
}

template <class... Args>
void Record(const char *format, Args... args) {
  char line[160];
  // snprintf cuts a longer line to 159 characters plus its terminator instead of writing past the
  // buffer.
  std::snprintf(line, sizeof(line), format, args...);
  std::lock_guard<std::mutex> guard(journalLock);
  journal.emplace_back(line);
}

void BufferSwitch(LONG index, ASIOBool directProcess) {
  // bufferSwitch brings no time info, so the meter gets -1 as its position.
  if (Metered(index, -1)) return;
  Record("bufferSwitch(%d, %d)", static_cast<int>(index), static_cast<int>(directProcess));
}

void SampleRateDidChange(ASIOSampleRate rate) { Record("sampleRateDidChange(%g)", rate); }

// The answers of a host that supports time info and nothing optional else.
LONG AsioMessage(LONG selector, LONG value, void *, double *) {
  Record("asioMessage(%d, %d)", static_cast<int>(selector), static_cast<int>(value));
  if (selector == kAsioResetRequest) {
    ++resetRequests;
    SetEvent(ResetRequested());
  }
  // Counted in addition to being recorded, whether or not the switch below knows the selector.
  if (selector >= 200) ++statusMessages;
  switch (selector) {
    case kAsioSelectorSupported:
      // Asks whether the selector in `value` is supported: yes for exactly the three selectors
      // this switch answers with 1 or 2.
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
  // The 64-bit position comes in 32-bit hi and lo words, joined as hi << 32 | lo; e.g. hi 1, lo 5
  // gives 4294967301. Null params gives -1, as for bufferSwitch.
  if (Metered(index, params ? static_cast<int64_t>(static_cast<uint64_t>(params->timeInfo.samplePosition.hi) << 32 |
                                                   params->timeInfo.samplePosition.lo)
                            : -1))
    return params;
  // Null params prints flags 0.
  Record("bufferSwitchTimeInfo(%d, %d, flags 0x%x)", static_cast<int>(index), static_cast<int>(directProcess),
         params ? static_cast<unsigned>(params->timeInfo.flags) : 0u);
  return params;
}

// Positional, so the order must match ASIOCallbacks: bufferSwitch, sampleRateDidChange,
// asioMessage, bufferSwitchTimeInfo.
ASIOCallbacks callbacks = {BufferSwitch, SampleRateDidChange, AsioMessage, BufferSwitchTimeInfo};

}  // namespace

ASIOCallbacks *RecordingCallbacks() { return &callbacks; }

void AttachMeter(LoopbackMeter *meter) { attachedMeter.store(meter); }

// Each exchange reads and zeroes its counter in one step, so an increment between the read and the
// reset is not lost. The two counters are taken one after the other, not together.
MessageCounts TakeMessageCounts() { return {resetRequests.exchange(0), statusMessages.exchange(0)}; }

bool WaitForResetRequest(DWORD milliseconds) {
  // True only when the event is signalled; a timeout or a failed wait gives false.
  return WaitForSingleObject(ResetRequested(), milliseconds) == WAIT_OBJECT_0;
}

std::vector<std::string> TakeRecordedCalls() {
  std::lock_guard<std::mutex> guard(journalLock);
  // Moves the journal out and leaves it empty in one step under the lock, so no call is printed
  // twice or dropped.
  return std::exchange(journal, {});
}

}  // namespace AsioHost
