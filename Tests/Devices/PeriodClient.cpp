/*
 * Drives the test device's period loop through its control requests. Start hands two buffers, two
 * events and the frame count over with IOCTL_TEST_START. Step waits for the current half's event,
 * checks the ramp the device wrote and answers IOCTL_TEST_BUFFER_READY, and Run repeats Step. Stop
 * sends IOCTL_TEST_STOP only once started, and the destructor stops the device before freeing the
 * buffers it writes.
 */
#include "PeriodClient.h"

#include "TestDeviceIoctls.h"

#include <chrono>

bool Control(HANDLE device, DWORD code, const void *input, DWORD inputBytes, void *output, DWORD outputBytes,
             DWORD *returned) {
  // DeviceIoControl needs a byte count when no OVERLAPPED is given, so a caller's null is pointed
  // at this local.
  DWORD ignored = 0;
  return DeviceIoControl(device, code, const_cast<void *>(input), inputBytes, output, outputBytes,
                         returned != nullptr ? returned : &ignored, nullptr) != FALSE;
}

PeriodClient::~PeriodClient() {
  Stop();
  for (uint32_t *buffer : buffers_)
    if (buffer != nullptr) VirtualFree(buffer, 0, MEM_RELEASE);
  for (HANDLE event : events_)
    if (event != nullptr) CloseHandle(event);
}

std::string PeriodClient::Start() {
  TestStart start{};
  for (int i = 0; i < 2; ++i) {
    buffers_[i] = static_cast<uint32_t *>(
        VirtualAlloc(nullptr, frames_ * sizeof(uint32_t), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    events_[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Allocations made before a failure stay in place for the destructor to free.
    if (buffers_[i] == nullptr || events_[i] == nullptr)
      return "no buffer or event: error " + std::to_string(GetLastError());
    start.buffers[i] = reinterpret_cast<uint64_t>(buffers_[i]);
    start.events[i] = reinterpret_cast<uint64_t>(events_[i]);
  }
  start.frames = frames_;
  if (!Control(device_, IOCTL_TEST_START, &start, sizeof start))
    return "start refused: error " + std::to_string(GetLastError());
  running_ = true;
  return {};
}

std::string PeriodClient::Step(DWORD waitMs, uint64_t *latencyNs, uint64_t *wokenAtNs) {
  // Periods alternate halves: even periods use half 0, odd ones half 1.
  int half = period_ & 1;
  DWORD waited = WaitForSingleObject(events_[half], waitMs);
  if (waited != WAIT_OBJECT_0)
    return "period " + std::to_string(period_) + " did not arrive: " + std::to_string(waited);
  if (wokenAtNs != nullptr)
    *wokenAtNs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  // Sample i of period p must be p * frames + i. With 4 frames, period 3 holds 12 to 15.
  for (uint32_t i = 0; i < frames_; ++i)
    if (buffers_[half][i] != period_ * frames_ + i)
      return "period " + std::to_string(period_) + " sample " + std::to_string(i) + " is " +
             std::to_string(buffers_[half][i]);
  TestPeriod answer{period_, 0};
  if (!Control(device_, IOCTL_TEST_BUFFER_READY, &answer, sizeof answer, latencyNs,
               latencyNs != nullptr ? sizeof *latencyNs : 0))
    return "answer to period " + std::to_string(period_) + " refused: error " + std::to_string(GetLastError());
  // Only an answered period advances, so after a failed Step the next call retries the same
  // period.
  ++period_;
  return {};
}

std::string PeriodClient::Run(uint32_t periods, DWORD waitMs) {
  for (uint32_t i = 0; i < periods; ++i)
    if (std::string failure = Step(waitMs); !failure.empty()) return failure;
  return {};
}

void PeriodClient::Stop() {
  if (running_) Control(device_, IOCTL_TEST_STOP);
  running_ = false;
}
