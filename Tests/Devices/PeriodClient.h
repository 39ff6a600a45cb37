// The ASIO-shaped side of the test device: two buffers from VirtualAlloc and
// two auto-reset events handed to the device; each period the client waits
// for its event, checks the ramp and answers with "buffer ready".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class PeriodClient {
 public:
  PeriodClient(HANDLE device, uint32_t frames) : device_(device), frames_(frames) {}
  ~PeriodClient();
  PeriodClient(const PeriodClient &) = delete;
  PeriodClient &operator=(const PeriodClient &) = delete;

  // Empty on success, else what went wrong.
  std::string Start();
  // Runs `periods` periods from the current one, each wait bounded.
  std::string Run(uint32_t periods, DWORD waitMs);
  // One period: wait, check, answer; *latencyNs (when given) is the time the
  // device measured from its event to the answer, *wokenAtNs (when given)
  // the steady-clock time the wait returned.
  std::string Step(DWORD waitMs, uint64_t *latencyNs = nullptr, uint64_t *wokenAtNs = nullptr);
  void Stop();

  HANDLE event(int index) const { return events_[index]; }

 private:
  HANDLE device_;
  uint32_t frames_;
  uint32_t period_ = 0;
  uint32_t *buffers_[2] = {};
  HANDLE events_[2] = {};
  bool running_ = false;
};

// Sends a request with a small fixed input and output on a synchronous handle.
bool Control(HANDLE device, DWORD code, const void *input = nullptr, DWORD inputBytes = 0, void *output = nullptr,
             DWORD outputBytes = 0, DWORD *returned = nullptr);
