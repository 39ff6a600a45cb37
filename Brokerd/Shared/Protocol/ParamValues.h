// The list forms of the parameter values that both sides build or read: the
// broker makes them from the driver's values, the control panel reads them.
// Each Read* takes a value that came from another process: it checks the
// list's shape (an item count it can rely on), reads the items with the
// Variant's own conversions (an int32 sent as a double still reads), and on
// any other shape returns false with its output untouched. It checks no
// meaning (a step of -2, an index beyond the rates): that is the reader's.
#pragma once

#include <cstdint>
#include <vector>

#include "Utilities/Storage/Variant.h"

// The scalar forms of the parameters: an int32 (buffer size, clock source
// index, lock state) and a double (sample rate).
VN::Variant Int32Value(int32_t number);
VN::Variant DoubleValue(double number);

// Parameter 2: a list of exactly three int32 {minimum, maximum, step}.
inline constexpr int32_t kBufferSizeStepDoubling = -1;
struct BufferSizeRange {
  int32_t minimum;
  int32_t maximum;
  int32_t step;  // kBufferSizeStepDoubling: minimum, 2 x minimum ... maximum

  bool operator==(const BufferSizeRange &) const = default;
};
VN::Variant MakeBufferSizeRange(const BufferSizeRange &range);
bool ReadBufferSizeRange(const VN::Variant &value, BufferSizeRange &out);

// Parameter 4: a list {int32 current index, bool changeable, one double per
// rate}; at least the first two items, the rates may be none.
struct SampleRateList {
  int32_t currentIndex;
  bool changeable;
  std::vector<double> rates;

  bool operator==(const SampleRateList &) const = default;
};
VN::Variant MakeSampleRateList(const SampleRateList &list);
bool ReadSampleRateList(const VN::Variant &value, SampleRateList &out);

// Parameter 8: a list of pairs, each a list {int32 code, int32 index}; the
// codes are the kClockSource* of PrivatePropertySets.h. An empty list reads
// as no pairs; one pair that is not a list of at least two items refuses
// the whole value.
struct ClockSourcePair {
  int32_t code;
  int32_t index;

  bool operator==(const ClockSourcePair &) const = default;
};
VN::Variant MakeClockSourceList(const std::vector<ClockSourcePair> &pairs);
bool ReadClockSourceList(const VN::Variant &value, std::vector<ClockSourcePair> &out);

// Id -248: a list of two doubles, input then output latency in samples.
struct Latencies {
  double input;
  double output;

  bool operator==(const Latencies &) const = default;
};
VN::Variant MakeLatencies(const Latencies &latencies);
bool ReadLatencies(const VN::Variant &value, Latencies &out);
