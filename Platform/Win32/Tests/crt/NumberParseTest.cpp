/*
 * Checks the runtime's text-to-number calls: integer parsing skips leading whitespace, reads one
 * sign and the leading decimal digits, stops at the first other character and clamps to the limits
 * of the target type, while floating parsing takes the longest leading number.
 */
#include <corecrt_wstdlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Casts each UTF-16 unit to char; this is exact for the ASCII texts passed to _atoi64 and
// otherwise only labels failures.
std::string Narrow(const WCHAR *s) { return std::string(s, s + std::u16string(s).size()); }

// Hex prefixes are not read (0x1A gives 0), and a sign must touch its digits. _wtol matches _wtoi
// because long is 32 bits here, so 2147483648 clamps to INT32_MAX for both while the 64-bit calls
// keep it.
TEST(NumberParse, IntegersReadLeadingFiguresAndSaturate) {
  const struct {
    const WCHAR *text;
    LONGLONG value32;  // what _wtoi and _wtol give
    LONGLONG value64;  // what _wtoi64 and _atoi64 give
  } cases[] = {
      {u"42abc", 42, 42},
      {u" \t\n-17", -17, -17},
      {u"+5", 5, 5},
      {u"abc", 0, 0},
      {u"", 0, 0},
      {u"- 5", 0, 0},
      {u"0x1A", 0, 0},
      {u"007", 7, 7},
      {u"2147483647", INT32_MAX, INT32_MAX},
      {u"2147483648", INT32_MAX, 2147483648LL},
      {u"-2147483648", INT32_MIN, -2147483648LL},
      {u"-2147483649", INT32_MIN, -2147483649LL},
      {u"9223372036854775807", INT32_MAX, INT64_MAX},
      {u"9223372036854775808", INT32_MAX, INT64_MAX},
      {u"-9223372036854775808", INT32_MIN, INT64_MIN},
      {u"-99999999999999999999", INT32_MIN, INT64_MIN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(_wtoi(c.text), c.value32);
    EXPECT_EQ(_wtol(c.text), c.value32);
    EXPECT_EQ(_wtoi64(c.text), c.value64);
    EXPECT_EQ(_atoi64(Narrow(c.text).c_str()), c.value64);
  }
}

TEST(NumberParse, OverflowSetsRangeError) {
  // errno is cleared first so the check after the in-range call sees only what that call set.
  errno = 0;
  _wtoi(u"1");
  EXPECT_EQ(errno, 0);
  _wtoi(u"99999999999");
  EXPECT_EQ(errno, ERANGE);
}

// "1,5" stops at the comma, so no decimal comma is read, and "1e" with no exponent digits reads as
// 1. An exponent past the double range gives infinity, and null input gives 0 from both _wtof and
// _wtoi.
TEST(NumberParse, DoublesReadTheLongestLeadingNumber) {
  const struct {
    const WCHAR *text;
    double value;
  } cases[] = {
      {u"3.5e2x", 350.0}, {u"  -0.25", -0.25}, {u"abc", 0.0},     {u"1,5", 1.0},
      {u".5", 0.5},       {u"1e", 1.0},        {u"7\u00E9", 7.0},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(_wtof(c.text), c.value) << Narrow(c.text);
  EXPECT_TRUE(std::isinf(_wtof(u"1e400")));
  EXPECT_EQ(_wtof(nullptr), 0.0);
  EXPECT_EQ(_wtoi(nullptr), 0);
}

}  // namespace
