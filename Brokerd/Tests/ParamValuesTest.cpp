// The list forms of parameters 2, 4, 8 and -248: what the broker makes
// crosses the pipe and reads back as it was made, with the item types the
// forms name; a value of any other shape is refused without touching the
// output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Protocol/ParamIds.h"
#include "Protocol/ParamValues.h"
#include "Protocol/PipeMessage.h"
#include "Utilities/Storage/VariantBlock.h"

namespace {

// Encodes and then decodes one pipe message, checking both results and that the id survives, so
// each test checks the value a peer would receive.
VN::Variant AcrossThePipe(int id, const VN::Variant &value) {
  VN::RCPtr<VN::LIBuffer> buffer;
  EXPECT_GT(EncodePipeMessage(id, value, buffer), 0);
  VN::Variant received;
  int receivedId = 0;
  EXPECT_GT(DecodePipeMessage(buffer, &receivedId, &received, nullptr), 0);
  EXPECT_EQ(receivedId, id);
  return received;
}

// Asks for items 0, 1, 2… until GetListItem returns nonzero, collecting each item's type; a value
// whose first item can't be read gives an empty vector.
std::vector<int32_t> ItemTypes(const VN::Variant &list) {
  std::vector<int32_t> types;
  VN::Variant item;
  while (list.GetListItem(static_cast<int32_t>(types.size()), item) == 0) types.push_back(item.GetType());
  return types;
}

VN::Variant List(const std::vector<VN::Variant> &items) {
  VN::Variant value;
  value.SetList(items.data(), items.size());
  return value;
}

// Used only as a nonzero clock id in the pairs.
constexpr int32_t kSpdif = 0x73706466;

// Cases: an ordinary step, the doubling marker, a single size with step 0, and the int32 extremes
// with a negative step; each crosses as three int32 items.
TEST(ParamValues, BufferSizeRangeRoundTrips) {
  const BufferSizeRange cases[] = {{64, 4096, 32}, {64, 1000, kBufferSizeStepDoubling}, {256, 256, 0},
                                   {INT32_MIN, INT32_MAX, -2}};
  for (const BufferSizeRange &range : cases) {
    SCOPED_TRACE(range.step);
    const VN::Variant value = AcrossThePipe(ParamIdBufferSizeRange, MakeBufferSizeRange(range));
    EXPECT_EQ(ItemTypes(value), (std::vector<int32_t>(3, VN::VariantBlock::kInt32)));
    BufferSizeRange read{};
    ASSERT_TRUE(ReadBufferSizeRange(value, read));
    EXPECT_TRUE(read == range);
  }
}

// The form is an int32, a bool, then one double per rate: three rates make five items and no rates
// just two, and the fractional 47999.5 must survive.
TEST(ParamValues, SampleRateListRoundTrips) {
  const SampleRateList cases[] = {{0, false, {44100.0}}, {1, true, {44100.0, 48000.0, 96000.0}}, {0, true, {}},
                                  {-1, false, {47999.5}}};
  for (const SampleRateList &list : cases) {
    SCOPED_TRACE(list.rates.size());
    const VN::Variant value = AcrossThePipe(ParamIdSampleRateList, MakeSampleRateList(list));
    std::vector<int32_t> types{VN::VariantBlock::kInt32, VN::VariantBlock::kBool};
    types.resize(2 + list.rates.size(), VN::VariantBlock::kDouble);
    EXPECT_EQ(ItemTypes(value), types);
    SampleRateList read{};
    ASSERT_TRUE(ReadSampleRateList(value, read));
    EXPECT_TRUE(read == list);
  }
}

// Every pair crosses as a list of two int32 values, and an empty pair list still arrives as a
// list.
TEST(ParamValues, ClockSourceListRoundTrips) {
  const std::vector<ClockSourcePair> cases[] = {{}, {{0, 0}}, {{0, 0}, {kSpdif, 1}, {0x61736275, 2}}};
  for (const std::vector<ClockSourcePair> &pairs : cases) {
    SCOPED_TRACE(pairs.size());
    const VN::Variant value = AcrossThePipe(ParamIdClockSourceList, MakeClockSourceList(pairs));
    EXPECT_EQ(value.GetType(), VN::VariantBlock::kList);
    VN::Variant pair;
    for (size_t i = 0; i < pairs.size(); ++i) {
      ASSERT_EQ(value.GetListItem(static_cast<int32_t>(i), pair), 0);
      EXPECT_EQ(ItemTypes(pair), (std::vector<int32_t>(2, VN::VariantBlock::kInt32)));
    }
    // Prefilled with a pair so that a successful read is seen to replace the output, not append to
    // it.
    std::vector<ClockSourcePair> read{{7, 7}};
    ASSERT_TRUE(ReadClockSourceList(value, read));
    EXPECT_TRUE(read == pairs);
  }
}

TEST(ParamValues, LatenciesRoundTrip) {
  for (const Latencies &latencies : {Latencies{64.4, 80.6}, Latencies{0.0, 0.0}}) {
    const VN::Variant value = AcrossThePipe(ParamIdLatencies, MakeLatencies(latencies));
    EXPECT_EQ(ItemTypes(value), (std::vector<int32_t>(2, VN::VariantBlock::kDouble)));
    Latencies read{};
    ASSERT_TRUE(ReadLatencies(value, read));
    EXPECT_TRUE(read == latencies);
  }
}

// A peer's items of another numeric type read by conversion, as any Variant
// does; only the shape is the form.
TEST(ParamValues, ItemsReadWithTheVariantsConversions) {
  BufferSizeRange range{};
  // The bool true converts to step 1, so {64.0, 4096.0, true} reads as {64, 4096, 1}.
  ASSERT_TRUE(ReadBufferSizeRange(List({DoubleValue(64.0), DoubleValue(4096.0), VN::Variant(true)}), range));
  EXPECT_TRUE(range == (BufferSizeRange{64, 4096, 1}));
  SampleRateList rates{};
  // The double 1.0 becomes the int32 head and the int32 1 becomes true, so the result is {1, true,
  // {48000.0}}.
  ASSERT_TRUE(ReadSampleRateList(List({DoubleValue(1.0), Int32Value(1), Int32Value(48000)}), rates));
  EXPECT_TRUE(rates == (SampleRateList{1, true, {48000.0}}));
  Latencies latencies{};
  ASSERT_TRUE(ReadLatencies(List({Int32Value(64), Int32Value(80)}), latencies));
  EXPECT_TRUE(latencies == (Latencies{64.0, 80.0}));
}

// In this table only exactly three items pass as a buffer size range, and only lists whose every
// item is a two-item list pass as clock sources; rate lists and latencies accept every list here
// with two or more items, even ones whose items are lists. A read that is refused must leave its
// prefilled output intact.
TEST(ParamValues, ReadsRefuseOtherShapesAndKeepTheirOutput) {
  VN::Variant text;
  text.SetString("64,4096,32");
  const VN::Variant pair = List({Int32Value(kSpdif), Int32Value(1)});
  const struct {
    std::string name;
    VN::Variant value;
    bool range, rates, clocks, latencies;  // expected acceptance
  } cases[] = {
      {"empty", VN::Variant(), false, false, false, false},
      {"int32", Int32Value(3), false, false, false, false},
      {"string", text, false, false, false, false},
      {"one item", List({Int32Value(0)}), false, false, false, false},
      {"two int32", List({Int32Value(0), Int32Value(1)}), false, true, false, true},
      {"three int32", List({Int32Value(64), Int32Value(4096), Int32Value(32)}), true, true, false, true},
      {"four int32", List({Int32Value(64), Int32Value(4096), Int32Value(32), Int32Value(0)}), false, true, false, true},
      {"pairs", List({pair, pair}), false, true, true, true},
      {"a short pair", List({pair, List({Int32Value(0)})}), false, true, false, true},
      {"a pair not a list", List({pair, Int32Value(0)}), false, true, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh sentinel outputs for each case, each differing from anything a case could produce.
    BufferSizeRange range{1, 2, 3};
    SampleRateList rates{4, true, {5.0}};
    std::vector<ClockSourcePair> clocks{{6, 7}};
    Latencies latencies{8.0, 9.0};
    EXPECT_EQ(ReadBufferSizeRange(c.value, range), c.range);
    EXPECT_EQ(ReadSampleRateList(c.value, rates), c.rates);
    EXPECT_EQ(ReadClockSourceList(c.value, clocks), c.clocks);
    EXPECT_EQ(ReadLatencies(c.value, latencies), c.latencies);
    // Output is compared only on refusal; an accepted read may overwrite it.
    if (!c.range) { EXPECT_TRUE(range == (BufferSizeRange{1, 2, 3})); }
    if (!c.rates) { EXPECT_TRUE(rates == (SampleRateList{4, true, {5.0}})); }
    if (!c.clocks) { EXPECT_TRUE(clocks == (std::vector<ClockSourcePair>{{6, 7}})); }
    if (!c.latencies) { EXPECT_TRUE(latencies == (Latencies{8.0, 9.0})); }
  }
}

}  // namespace
