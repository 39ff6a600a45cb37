/*
 * Checks the runtime's string calls on 16-bit units and their narrow counterparts:
 * case-insensitive comparisons fold only ASCII letters, to lower case; ordinal comparisons treat
 * units as unsigned and return exactly -1, 0 or 1; case mapping leaves non-ASCII letters alone;
 * and search and copy calls follow the C library rules.
 */
#include <corecrt_wstring.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, because _wcsicmp is only held to a sign; for example
// 7 gives 1 and -3 gives -1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(WideString, CaseInsensitiveComparisonFoldsAsciiToLowerCase) {
  const struct {
    const WCHAR *a;
    const WCHAR *b;
    int sign;
  } cases[] = {
      {u"Hello", u"hELLO", 0},    {u"abc", u"ABD", -1}, {u"abc", u"AB", 1}, {u"", u"", 0},
      {u"_", u"A", -1},            // folded to 'a' (0x61), above '_' (0x5F)
      {u"\u00C9", u"\u00E9", -1},  // only ASCII letters fold
      {u"\uFFFF", u"a", 1},        // units compare unsigned
  };
  // Each pair is also checked with its sides swapped, which must flip the sign.
  for (const auto &c : cases) {
    EXPECT_EQ(Sign(_wcsicmp(c.a, c.b)), c.sign) << static_cast<int>(c.a[0]);
    EXPECT_EQ(Sign(_wcsicmp(c.b, c.a)), -c.sign);
  }
  EXPECT_EQ(_wcsnicmp(u"PREfix-a", u"prefix-b", 6), 0);
  EXPECT_LT(_wcsnicmp(u"PREfix-a", u"prefix-b", 8), 0);
  EXPECT_EQ(_stricmp("MiXeD", "mixed"), 0);
  EXPECT_LT(_stricmp("_", "A"), 0);
  EXPECT_EQ(_strnicmp("ABx", "aby", 2), 0);
}

// wcscmp is held to exactly -1 and 1 here, which is stricter than the sign-only rule of the C
// standard.
TEST(WideString, OrdinalComparisonIsUnsignedAndReturnsMinusOneZeroOne) {
  EXPECT_EQ(wcscmp(u"abc", u"abd"), -1);
  EXPECT_EQ(wcscmp(u"abc", u"ab"), 1);
  EXPECT_EQ(wcscmp(u"x", u"x"), 0);
  EXPECT_EQ(wcscmp(u"\uFFFF", u"a"), 1);
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_LT(wcsncmp(u"abcX", u"abcY", 4), 0);
}

TEST(WideString, CaseMappingChangesOnlyAsciiLetters) {
  // The same buffer goes through upper case and then lower case, so only the ASCII letters change
  // each time and the other units stay as written.
  WCHAR text[] = u"aZ_\u00E9\u0444!";
  EXPECT_EQ(std::u16string(_wcsupr(text)), u"AZ_\u00E9\u0444!");
  EXPECT_EQ(std::u16string(_wcslwr(text)), u"az_\u00E9\u0444!");
  EXPECT_EQ(towupper(u'q'), u'Q');
  EXPECT_EQ(towlower(u'Q'), u'q');
  EXPECT_EQ(towupper(u'\u00E9'), u'\u00E9');
}

TEST(WideString, SearchesAndCopies) {
  WCHAR text[] = u"path\\to\\file";
  EXPECT_EQ(wcschr(text, u'\\'), text + 4);
  EXPECT_EQ(wcsrchr(text, u'\\'), text + 7);
  EXPECT_EQ(wcschr(text, u'\0'), text + 12) << "the terminator is part of the string";
  EXPECT_EQ(wcschr(text, u'#'), nullptr);
  EXPECT_EQ(wcsstr(text, u"to"), text + 5);
  EXPECT_EQ(wcsstr(text, u""), text);
  EXPECT_EQ(wcsstr(text, u"tox"), nullptr);
  EXPECT_EQ(wcslen(text), 12u);
  EXPECT_EQ(wcsnlen(text, 3), 3u);

  // The # fill makes it visible which units wcsncpy wrote: with n 5, "ab" fills units 0 to 4 and
  // leaves the sixth as #.
  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  wcsncpy(buffer, u"ab", 5);
  EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"ab\0\0\0#", 6)) << "pads with terminators up to n";
  wcsncpy(buffer, u"abcdefgh", 3);
  EXPECT_EQ(buffer[3], u'\0') << "no terminator when the source is cut";
  wcscpy(buffer, u"ab");
  // wcscat returns its destination, so its result can be read directly as the joined text.
  EXPECT_EQ(std::u16string(wcscat(buffer, u"cd")), u"abcd");
}

}  // namespace
