// The driver's values as the leaf modules read them: fixed-size data and
// counted lists out of a driver notification, and the driver's lists turned
// into the parameter forms that the broker shares with its clients
// (Protocol/ParamValues.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "IDriver.h"
#include "Protocol/ParamValues.h"

// The rate list's doubles: current index, changeable flag, then the rates.
SampleRateList SampleRatesOf(const DriverRateList &list);
// One pair (code, value) per identifier; one pair (0, 0) when the driver
// lists no source.
std::vector<ClockSourcePair> ClockSourcesOf(const DriverClockSourceList &list);
BufferSizeRange BufferSizeRangeOf(const DriverBufferLimits &limits);

// The bytes of a driver notification read as the fixed-size form T; false
// when there are fewer.
template <class T>
bool ReadDriverData(const void *data, uint32_t size, T &out) {
  if (data == nullptr || size < sizeof(T)) return false;
  std::memcpy(&out, data, sizeof(T));
  return true;
}

// A list notification: its header, then exactly the entries it counts, at
// most as many as the list holds.
template <class List>
bool ReadDriverList(const void *data, uint32_t size, List &out) {
  constexpr size_t kEntrySize = sizeof(out.entries[0]);
  constexpr size_t kCapacity = sizeof(out.entries) / kEntrySize;
  DriverArrayHeader header{};
  if (!ReadDriverData(data, size, header) || header.count > kCapacity ||
      size != sizeof(header) + header.count * kEntrySize)
    return false;
  std::memcpy(&out, data, size);
  return true;
}
