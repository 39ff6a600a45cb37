// The Variant forms of the driver values the leaf modules pass on: lists of
// int32, the rate list and the clock-source pairs.
#pragma once

#include <cstdint>
#include <cstring>

#include "IDriver.h"
#include "Utilities/Storage/Variant.h"

VN::Variant Int32List(const int32_t *items, uint32_t count);
// int32 current index, bool changeable, then one double per rate.
VN::Variant RateListValue(const DriverRateList &list);
// One list (code, value) of two int32 per identifier; one pair (0, 0) when
// the driver lists no source.
VN::Variant ClockSourcePairs(const DriverClockSourceList &list);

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
