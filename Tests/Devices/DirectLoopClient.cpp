/*
 * Runs the direct-streaming loop on a control filter through IOCTL_KS_PROPERTY set requests. Start
 * lays out one VirtualAlloc block as double buffers, creates two auto-reset events and hands them
 * to the filter before START. Step waits for either event and answers BUFFER_READY. Stop undoes
 * Start and also runs from the destructor, and running_ decides whether it sends any requests.
 */
#include "DirectLoopClient.h"

#include <winioctl.h>

#include <ks.h>
#include <ksmedia.h>

#include <chrono>

#include <platform/LatencyProbes.h>

#include "KsRequests.h"
#include "PrivatePropertySets.h"

namespace {

constexpr ULONG kDirectInputs = 8, kDirectOutputs = 6;

// The request is built as a get and turned into a set. The value travels in the output buffer, as
// IOCTL_KS_PROPERTY takes it in both directions. A refusal returns false.
bool SetFilterProperty(HANDLE filter, const GUID &set, ULONG id, void *data, DWORD length) {
  KSPROPERTY property = KsGetRequest(set, id);
  property.Flags = KSPROPERTY_TYPE_SET;
  DWORD returned = 0;
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, data, length, &returned, nullptr);
}

}  // namespace

uint64_t SteadyNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

DirectLoopClient::~DirectLoopClient() { Stop(); }

std::string DirectLoopClient::Start() {
  // Four bytes per frame. With 256 frames each half is 1024 bytes, and the block of 28 halves is
  // 28672 bytes.
  const ULONG bytes = frames_ * 4;
  memory_ = static_cast<BYTE *>(VirtualAlloc(nullptr, 2 * (kDirectInputs + kDirectOutputs) * bytes,
                                             MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (memory_ == nullptr) return "no memory";
  BufferTable64 in{}, out{};
  for (ULONG h = 0; h < 2; ++h) {
    // A channel's two halves sit side by side: input c, half h starts at (c * 2 + h) * bytes. The
    // outputs follow the 16 input halves, so with 1024-byte halves, output 0's second half starts
    // at 17408.
    for (ULONG c = 0; c < kDirectInputs; ++c) in.buffers[c][h] = reinterpret_cast<ULONG64>(memory_ + (c * 2 + h) * bytes);
    for (ULONG c = 0; c < kDirectOutputs; ++c)
      out.buffers[c][h] = reinterpret_cast<ULONG64>(memory_ + ((kDirectInputs + c) * 2 + h) * bytes);
  }
  in.bytesPerHalf = out.bytesPerHalf = bytes;
  for (HANDLE &event : events_) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DirectStreamingEvents64 table = {
      {reinterpret_cast<ULONG64>(events_[0]), reinterpret_cast<ULONG64>(events_[1]), 0, 0}};
  ULONG rate = rate_, size = frames_, zero = 0;
  // Set before the requests so that Stop sends stop and release even when Start fails partway.
  running_ = true;
  // The || chain stops at the first refused property, so START is sent only after all five others
  // were taken.
  if (!SetFilterProperty(filter_, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &rate,
                         sizeof rate) ||
      !SetFilterProperty(filter_, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, &in,
                         sizeof in) ||
      !SetFilterProperty(filter_, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS, &out,
                         sizeof out) ||
      !SetFilterProperty(filter_, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_EVENTS, &table,
                         sizeof table) ||
      !SetFilterProperty(filter_, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, &size,
                         sizeof size) ||
      !SetFilterProperty(filter_, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_START, &zero, sizeof zero))
    return "start";
  return {};
}

std::string DirectLoopClient::Step(DWORD waitMs, DirectPeriodTimes *times) {
  DWORD which = WaitForMultipleObjects(2, events_, FALSE, waitMs);
  if (which != WAIT_OBJECT_0 && which != WAIT_OBJECT_0 + 1) return "no event";
  DirectPeriodTimes period{};
  period.wokenAt = SteadyNanoseconds();
  period.eventSetAt = platform::LastWakeKernelSetAt();
  // Event 0 means half 0 was handed over, so the answer names half 1 as filled, and the other way
  // round.
  ULONG filled = which == WAIT_OBJECT_0 ? 1 : 0;
  // The result is ignored: a refused answer still counts as a period.
  SetFilterProperty(filter_, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, &filled,
                    sizeof filled);
  period.answeredAt = SteadyNanoseconds();
  period.answerDispatchedAt = platform::LastRequestDispatchedAt();
  if (times != nullptr) *times = period;
  return {};
}

void DirectLoopClient::Stop() {
  if (running_) {
    ULONG zero = 0;
    for (ULONG id : {KSPROPERTY_DIRECTSTREAMING_STOP, KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS,
                     KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS, KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS})
      SetFilterProperty(filter_, KSPROPSETID_DirectStreaming, id, &zero, sizeof zero);
    running_ = false;
  }
  // A second Stop finds running_ false and the handles null, and does nothing more.
  for (HANDLE &event : events_) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
  if (memory_ != nullptr) VirtualFree(memory_, 0, MEM_RELEASE);
  memory_ = nullptr;
}
