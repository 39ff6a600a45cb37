// Sample positions and time stamps split into the interface's two words,
// around 2^32 where a 32-bit word wraps.
#include <gtest/gtest.h>

#include "SplitWords.h"

namespace {

TEST(AsioSplitWordsTest, PositionsAroundTwoToTheThirtyTwoStayExact) {
  const struct {
    unsigned long long value;
    ULONG hi, lo;
  } cases[] = {
      {0, 0, 0},
      {0xFFFFFFFFull, 0, 0xFFFFFFFFu},
      {0x100000000ull, 1, 0},
      {0x100000001ull, 1, 1},
      {0x1FFFFFFFFull, 1, 0xFFFFFFFFu},
      {0x200000040ull, 2, 0x40},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.value);
    const ASIOSamples samples = Lowlat::SplitWords<ASIOSamples>(c.value);
    EXPECT_EQ(samples.hi, c.hi);
    EXPECT_EQ(samples.lo, c.lo);
    const ASIOTimeStamp stamp = Lowlat::SplitWords<ASIOTimeStamp>(c.value);
    EXPECT_EQ(stamp.hi, c.hi);
    EXPECT_EQ(stamp.lo, c.lo);
    EXPECT_EQ((static_cast<unsigned long long>(samples.hi) << 32) | samples.lo, c.value);
  }
}

}  // namespace
