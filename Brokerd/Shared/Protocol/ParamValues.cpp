/*
 * Converts parameter values between their structs and nested Variant lists. Each reader collects
 * the items, checks their count, and fills a local copy before moving it into the output, so a
 * refused value changes nothing.
 */
#include "Protocol/ParamValues.h"

#include <utility>

#include "Utilities/Storage/VariantBlock.h"

namespace {

// Builds a list Variant from the given items, in their order.
VN::Variant ListOf(const std::vector<VN::Variant> &items) {
  VN::Variant list;
  list.SetList(items.data(), items.size());
  return list;
}

// The items of a list value, each read up to the list's end; false for a
// value that is not a list.
bool ListItems(const VN::Variant &value, std::vector<VN::Variant> &items) {
  if (value.GetType() != VN::VariantBlock::kList) return false;
  items.clear();
  VN::Variant item;
  while (value.GetListItem(static_cast<int32_t>(items.size()), item) == 0) items.push_back(item);
  return true;
}

}  // namespace

VN::Variant Int32Value(int32_t number) {
  VN::Variant value;
  value.SetInt32(number);
  return value;
}

VN::Variant DoubleValue(double number) {
  VN::Variant value;
  value.SetDouble(number);
  return value;
}

VN::Variant MakeBufferSizeRange(const BufferSizeRange &range) {
  // The order here (minimum, maximum, step) is the order ReadBufferSizeRange reads back.
  return ListOf({Int32Value(range.minimum), Int32Value(range.maximum), Int32Value(range.step)});
}

bool ReadBufferSizeRange(const VN::Variant &value, BufferSizeRange &out) {
  std::vector<VN::Variant> items;
  if (!ListItems(value, items) || items.size() != 3) return false;
  out = {items[0].GetInt32(), items[1].GetInt32(), items[2].GetInt32()};
  return true;
}

VN::Variant MakeSampleRateList(const SampleRateList &list) {
  // The index comes first, then the flag, then each rate; the reader takes items 0 and 1 as the
  // header and the rest as rates.
  std::vector<VN::Variant> items{Int32Value(list.currentIndex), VN::Variant(list.changeable)};
  for (double rate : list.rates) items.push_back(DoubleValue(rate));
  return ListOf(items);
}

bool ReadSampleRateList(const VN::Variant &value, SampleRateList &out) {
  std::vector<VN::Variant> items;
  if (!ListItems(value, items) || items.size() < 2) return false;
  // For example, {2, true, 44100.0, 48000.0} reads as index 2, changeable, with two rates, while
  // {2, true} reads with no rates.
  SampleRateList read{items[0].GetInt32(), items[1].GetBool(), {}};
  for (size_t i = 2; i < items.size(); ++i) read.rates.push_back(items[i].GetDouble());
  out = std::move(read);
  return true;
}

VN::Variant MakeClockSourceList(const std::vector<ClockSourcePair> &pairs) {
  std::vector<VN::Variant> items;
  for (const ClockSourcePair &pair : pairs) items.push_back(ListOf({Int32Value(pair.code), Int32Value(pair.index)}));
  return ListOf(items);
}

bool ReadClockSourceList(const VN::Variant &value, std::vector<ClockSourcePair> &out) {
  // The pair vector is reused for each item; ListItems clears it before filling it.
  std::vector<VN::Variant> items, pair;
  if (!ListItems(value, items)) return false;
  std::vector<ClockSourcePair> read;
  for (const VN::Variant &item : items) {
    // A pair with three or more items is read by its first two.
    if (!ListItems(item, pair) || pair.size() < 2) return false;
    read.push_back({pair[0].GetInt32(), pair[1].GetInt32()});
  }
  out = std::move(read);
  return true;
}

VN::Variant MakeLatencies(const Latencies &latencies) {
  return ListOf({DoubleValue(latencies.input), DoubleValue(latencies.output)});
}

bool ReadLatencies(const VN::Variant &value, Latencies &out) {
  std::vector<VN::Variant> items;
  // Items after the second are ignored.
  if (!ListItems(value, items) || items.size() < 2) return false;
  out = {items[0].GetDouble(), items[1].GetDouble()};
  return true;
}
