// The ASIO-shaped loop on the driver's control filter, as an ASIO driver
// streams without one: 8 input and 6 output double buffers from
// VirtualAlloc and two events handed to the filter; each period waits for
// the next half's event and answers BUFFER_READY for the other half. Each
// period reports when it happened (steady clock, nanoseconds) and what the
// machine's latency probes saw (platform/LatencyProbes.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct DirectPeriodTimes {
  uint64_t eventSetAt;          // the driver set the half's event
  uint64_t wokenAt;             // the wait returned
  uint64_t answerDispatchedAt;  // BUFFER_READY reached the driver
  uint64_t answeredAt;          // BUFFER_READY returned
};

class DirectLoopClient {
 public:
  DirectLoopClient(HANDLE filter, ULONG rate, ULONG frames) : filter_(filter), rate_(rate), frames_(frames) {}
  ~DirectLoopClient();
  DirectLoopClient(const DirectLoopClient &) = delete;
  DirectLoopClient &operator=(const DirectLoopClient &) = delete;

  // Empty on success, else what went wrong.
  std::string Start();
  // One period, its wait bounded. A refused answer (a late period) still
  // went the whole road and is no failure.
  std::string Step(DWORD waitMs, DirectPeriodTimes *times = nullptr);
  // Stops and releases what Start handed the filter.
  void Stop();

 private:
  HANDLE filter_;
  ULONG rate_;
  ULONG frames_;
  BYTE *memory_ = nullptr;
  HANDLE events_[2] = {};
  bool running_ = false;
};

// Steady-clock nanoseconds, the clock of the machine's latency probes.
uint64_t SteadyNanoseconds();
