// The device's sample clock: an internal programmable source, two external
// inputs (AES/EBU and S/PDIF) whose signal a test plugs in and out, and the
// selector that picks which one clocks the streams. A rate set on the clock
// the streams run on, and every change of that clock, restarts it.
#pragma once

#include <cstdint>

#include <simulator/Transfer.h>

namespace Simulator {

struct ExternalClock {
  bool present = false;
  uint32_t rate = 48000;
};

struct ClockStatus {
  uint8_t source = 0;  // clock source entity driving the streams
  uint32_t rate = 0;
  bool valid = false;
  bool operator==(const ClockStatus &) const = default;
};

class ClockDomain {
 public:
  explicit ClockDomain(uint32_t initialRate);

  static bool IsSupportedRate(uint32_t rate);
  static bool IsSource(uint8_t entity);

  // False (and nothing changes) for a rate the device does not run at.
  bool SetInternalRate(uint32_t rate, BusTime now);
  uint32_t InternalRate() const { return internalRate_; }
  // Selector input 1..3 (internal, AES/EBU, S/PDIF).
  bool Select(uint8_t input, BusTime now);
  uint8_t Selection() const { return selection_; }
  void SetExternal(uint8_t source, ExternalClock clock, BusTime now);

  // The sampling frequency a source reports: an external source without a
  // signal reports the rate the device falls back to, the internal one.
  uint32_t SourceRate(uint8_t source) const;
  bool SourceValid(uint8_t source) const;
  // The clock the streams run on; without the selected external signal the
  // device keeps running on its internal clock and reports it invalid.
  ClockStatus Status() const;

  uint32_t Restarts() const { return restarts_; }
  BusTime LastRestart() const { return lastRestart_; }

 private:
  void Restart(BusTime now);
  const ExternalClock *External(uint8_t source) const;

  uint32_t internalRate_;
  uint8_t selection_ = 1;
  ExternalClock aesEbu_;
  ExternalClock spdif_;
  uint32_t restarts_ = 0;
  BusTime lastRestart_ = 0;
};

}  // namespace Simulator
