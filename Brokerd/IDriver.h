// The broker's internal interfaces between the parameter model, the instance
// store and the driver access. Driver values are addressed by DriverValueID.
#pragma once

#include <cstdint>

#include <windows.h>

#include "DriverValueID.h"
#include "PrivatePropertySets.h"

class IDriverNotificationReceiver {
 public:
  virtual int OnDriverNotification(int id, const void *data, uint32_t size) = 0;
  // Runs `work` (a refresh: the device read, then its notifications) as one
  // step against the receiver's other callers, so that no value they write
  // meanwhile is followed by one the refresh read before it.
  virtual void RunExclusive(void (*work)(void *), void *context) { work(context); }

 protected:
  ~IDriverNotificationReceiver() = default;
};

// Results: 0 success, E_FAIL when the device request failed (the instance
// store answers 1 while no driver is open).
class IDriver {
 public:
  virtual void SetNotificationReceiver(IDriverNotificationReceiver *receiver) = 0;
  virtual int GetValue(int id, const void *in, int inSize, void *out, int outSize) = 0;
  virtual int SetValue(int id, const void *in, int inSize, const void *value, int valueSize) = 0;

 protected:
  ~IDriver() = default;
};

// The two list values (rate list, clock-source list) carry their entry count
// in front of the entries, in gets and in notifications alike, so a reader
// never guesses where a list ends.
struct DriverArrayHeader {
  uint32_t count;
  uint32_t reserved;
};

inline constexpr uint32_t kMaxDriverRates = 32;
inline constexpr uint32_t kMaxDriverClockSources = 16;

// -1023: current index, changeable flag, then one rate per entry.
struct DriverRateList {
  DriverArrayHeader header;
  double entries[2 + kMaxDriverRates];
};

// -1018: the driver's clock-source identifiers.
struct DriverClockSourceList {
  DriverArrayHeader header;
  ClockSourceIdentifier entries[kMaxDriverClockSources];
};

// -1020: words 0, 1 and 3 of the buffer limits.
struct DriverBufferLimits {
  uint32_t minimum;
  uint32_t maximum;
  uint32_t granularity;
};

// Text buffers of -1016 and -1015; the longest text has 43 characters.
inline constexpr int kDriverVersionTextSize = 64;
