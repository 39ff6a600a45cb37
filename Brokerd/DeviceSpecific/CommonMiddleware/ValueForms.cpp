/*
 * Turns the driver's rate list, clock-source list and buffer limits into the parameter forms that
 * the leaf modules report. Each field is copied as it is, and the only checks are on the counts.
 */
#include "DeviceSpecific/CommonMiddleware/ValueForms.h"

SampleRateList SampleRatesOf(const DriverRateList &list) {
  SampleRateList rates{0, false, {}};
  // Example: count 4 with entries {1, 1, 44100, 48000} gives current index 1, changeable true and
  // rates {44100, 48000}. Count 0 gives index 0, not changeable and no rates.
  if (list.header.count > 0) rates.currentIndex = static_cast<int32_t>(list.entries[0]);
  if (list.header.count > 1) rates.changeable = list.entries[1] != 0;
  for (uint32_t i = 2; i < list.header.count; ++i) rates.rates.push_back(list.entries[i]);
  return rates;
}

std::vector<ClockSourcePair> ClockSourcesOf(const DriverClockSourceList &list) {
  if (list.header.count == 0) return {{0, 0}};
  std::vector<ClockSourcePair> pairs;
  for (uint32_t i = 0; i < list.header.count; ++i)
    pairs.push_back({static_cast<int32_t>(list.entries[i].code), static_cast<int32_t>(list.entries[i].value)});
  return pairs;
}

BufferSizeRange BufferSizeRangeOf(const DriverBufferLimits &limits) {
  return {static_cast<int32_t>(limits.minimum), static_cast<int32_t>(limits.maximum),
          static_cast<int32_t>(limits.granularity)};
}
