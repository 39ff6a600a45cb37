#include "DeviceSpecific/CommonMiddleware/ValueForms.h"

#include <vector>

VN::Variant Int32List(const int32_t *items, uint32_t count) {
  std::vector<VN::Variant> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i].SetInt32(items[i]);
  VN::Variant list;
  list.SetList(values.data(), values.size());
  return list;
}

VN::Variant RateListValue(const DriverRateList &list) {
  std::vector<VN::Variant> values(list.header.count);
  for (uint32_t i = 0; i < list.header.count; ++i) {
    if (i == 0) {
      values[i].SetInt32(static_cast<int32_t>(list.entries[0]));
    } else if (i == 1) {
      values[i].SetBool(list.entries[1] != 0);
    } else {
      values[i].SetDouble(list.entries[i]);
    }
  }
  VN::Variant value;
  value.SetList(values.data(), values.size());
  return value;
}

VN::Variant ClockSourcePairs(const DriverClockSourceList &list) {
  const uint32_t count = list.header.count == 0 ? 1 : list.header.count;
  std::vector<VN::Variant> pairs(count);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t pair[2] = {0, 0};
    if (list.header.count != 0) {
      pair[0] = static_cast<int32_t>(list.entries[i].code);
      pair[1] = static_cast<int32_t>(list.entries[i].value);
    }
    pairs[i] = Int32List(pair, 2);
  }
  VN::Variant value;
  value.SetList(pairs.data(), pairs.size());
  return value;
}
