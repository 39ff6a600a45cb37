/*
 * These tests check the UTF-8 and UTF-16 converters, both directly and through StringA and StringW
 * construction and assignment. They cover round trips of well-formed text up to U+10FFFF, strict
 * rejection of bad or cut-off UTF-8, where conversion stops when the target fills, lenient
 * encoding of a lone surrogate, and what an assignment keeps after a failure. The converter calls
 * take pointers to the source and target cursors and advance both past what was converted, and the
 * tests read those cursors to see where conversion stopped.
 */
#include <gtest/gtest.h>

#include <string>

#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/UtfConversion.h"

namespace VN {
namespace {

TEST(Utf, WellFormedUtf16RoundTripsThroughUtf8) {
  const std::u16string texts[] = {
      u"", u"plain", u"\u00e9t\u00e9", u"\u20ac 5", u"\U0001F600 grin", u"\uFFFD\uFFFF\U0010FFFF\U00010000",
  };
  for (const auto &text : texts) {
    StringA narrow(text.c_str());
    // StringA built from UTF-16 holds UTF-8, and StringW built from that StringA decodes it back.
    StringW wide(narrow);
    EXPECT_EQ(std::u16string(wide.GetChars(), wide.GetLength()), text);
  }
}

TEST(Utf, SurrogatePairBecomesOneFourByteSequence) {
  StringA narrow(u"\U0001F600");
  EXPECT_EQ(std::string(narrow.GetChars()), "\xF0\x9F\x98\x80");
}

struct Utf8Case {
  std::string bytes;
  ConversionResult result;
  std::u16string converted;
};

TEST(Utf, Utf8DecoderStopsAtIllegalAndIncompleteSequences) {
  const Utf8Case cases[] = {
      {"a\xC0\xAF", sourceIllegal, u"a"},              // overlong
      {"a\xED\xA0\x80", sourceIllegal, u"a"},          // encoded surrogate
      {"a\xF4\x90\x80\x80", sourceIllegal, u"a"},      // above U+10FFFF
      {"a\xF8\x88\x80\x80\x80", sourceIllegal, u"a"},  // five-byte form
      {"a\x80", sourceIllegal, u"a"},                  // lone continuation byte
      {"a\xE2\x82", sourceExhausted, u"a"},
      {"\xE2\x82\xAC", conversionOK, u"\u20ac"},
  };
  // In each failing case the decoder stops before the bad sequence, so only "a" reaches the
  // target.
  for (const auto &c : cases) {
    char16_t target[8];
    const char *source = c.bytes.data();
    WCHAR *out = target;
    EXPECT_EQ(ConvertUtf8ToUtf16(&source, source + c.bytes.size(), &out, target + 8, strictConversion), c.result);
    EXPECT_EQ(std::u16string(target, out), c.converted);
  }
}

TEST(Utf, TargetFullLeavesCursorsBeforeTheCharacter) {
  const WCHAR text[] = u"a\u20ac";
  const WCHAR *source = text;
  char target[3];
  char *out = target;
  // "a" takes 1 byte, but € needs 3 and only 2 remain. Conversion therefore stops with both
  // cursors just after "a".
  EXPECT_EQ(ConvertUtf16ToUtf8(&source, text + 2, &out, target + 3, lenientConversion), targetExhausted);
  EXPECT_EQ(source, text + 1);
  EXPECT_EQ(out, target + 1);
}

TEST(Utf, UnpairedSurrogateIsEncodedOnlyWhenLenient) {
  const WCHAR text[] = {0xD800, u'x'};
  for (auto flags : {strictConversion, lenientConversion}) {
    const WCHAR *source = text;
    char target[8];
    char *out = target;
    auto result = ConvertUtf16ToUtf8(&source, text + 2, &out, target + 8, flags);
    // 0xD800 followed by 'x' has no partner. Strict conversion refuses it, while lenient
    // conversion writes it and goes on.
    EXPECT_EQ(result, flags == strictConversion ? sourceIllegal : conversionOK);
  }
}

TEST(Utf, LegalSequenceNeedsAllItsBytes) {
  struct Case {
    const char *bytes;
    size_t available;
    bool legal;
  };
  const Case cases[] = {{"\xE2\x82\xAC", 3, true}, {"\xE2\x82\xAC", 2, false}, {"A", 1, true},
                        {"\x80", 1, false},        {"\xC0\xAF", 2, false},     {"A", 0, false}};
  // A sequence is legal only if all its bytes lie before the end pointer, so € cut to 2 bytes
  // fails and 0 bytes are never legal.
  for (const auto &c : cases) EXPECT_EQ(IsLegalUtf8Sequence(c.bytes, c.bytes + c.available), c.legal) << c.bytes;
}

TEST(Utf, WideAssignmentReportsAnIllegalSourceAndKeepsWhatWasConverted) {
  StringW wide;
  // The literal is split so that the \xAF escape cannot take "cd" as further hex digits.
  EXPECT_EQ(wide.AssignNarrow("ab\xC0\xAF"
                              "cd"),
            E_FAIL);
  EXPECT_TRUE(wide.EqualsChars(u"ab"));
}

TEST(Utf, HighSurrogateAtTheEndOfTheCount) {
  const WCHAR text[] = {u'a', 0xD83D, 0};
  StringA counted;
  // With a count of 2 the high surrogate is the last unit and lacks its partner, so the assignment
  // fails and keeps "a". Without a count, the call succeeds and the surrogate is written as three
  // bytes of its own.
  EXPECT_EQ(counted.AssignWide(text, 2), E_FAIL);
  EXPECT_STREQ(counted.GetChars(), "a");
  StringA whole;
  EXPECT_EQ(whole.AssignWide(text), S_OK);
  EXPECT_STREQ(whole.GetChars(), "a\xED\xA0\xBD");
}

}  // namespace
}  // namespace VN
