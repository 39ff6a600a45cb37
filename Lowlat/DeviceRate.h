// The rate a device runs at, and the device-event thread's watch on it.
//
// ReadDeviceRate reads RATE_STATUS, then SAMPLE_RATE_AT at its current
// index, until word 0 of the two replies (the configuration id, which a
// rate change changes) agrees, at most kDeviceRateReads pairs; the rate at
// the index, unless SAMPLE_RATE then reads another: on an external clock
// locked at another rate, while the device streams, the kernel reads the
// clock's own, which is the rate the streams run at.
//
// RateWatch is a handle of its own on a device's control filter with
// KSEVENT_DEVICESETTINGS_CHANGED enabled on an auto-reset event: the kernel
// sets it on every rate, clock, buffer-size and stream change by any
// handle. Requests on one handle run one at a time, and a rate read that
// asks an external clock waits on the device: on a handle of its own it
// never holds up the switch thread's reports. Closing the handle drops the
// registration.
#pragma once

#include <windows.h>

#include <ks.h>

#include "PrivatePropertySets.h"

namespace Lowlat {

inline constexpr int kDeviceRateReads = 8;

// `get(id, data, size, index)` is one KSPROPSETID_DeviceSettings read (index
// -1: not indexed).
template <typename Get>
bool ReadDeviceRate(Get get, ULONG &rate) {
  for (int read = 0; read < kDeviceRateReads; ++read) {
    RateStatus status{};
    SampleRateAt current{};
    if (!get(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, &status, sizeof status, -1) ||
        !get(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, &current, sizeof current,
             static_cast<LONG>(status.currentIndex)) ||
        current.configurationId != status.configurationId)
      continue;
    ULONG running = 0;
    get(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, &running, sizeof running, -1);
    rate = running != 0 ? running : current.rate;
    return true;
  }
  return false;
}

class RateWatch {
 public:
  // Takes the control-filter handle (closed with the watch). Nothing is
  // watched when it is invalid or refuses the event: Event() is then null.
  explicit RateWatch(HANDLE filter);
  ~RateWatch();
  RateWatch(const RateWatch &) = delete;
  RateWatch &operator=(const RateWatch &) = delete;

  HANDLE Event() const { return m_event; }
  bool Read(ULONG &rate);

 private:
  HANDLE m_filter = INVALID_HANDLE_VALUE;
  HANDLE m_event = nullptr;
  KSEVENTDATA m_data = {};
};

}  // namespace Lowlat
