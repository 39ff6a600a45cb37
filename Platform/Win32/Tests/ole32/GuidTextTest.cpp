/*
 * Tests for the GUID text calls. StringFromGUID2 writes the 38-character upper-case braced form
 * and needs room for its terminator. CLSIDFromString and IIDFromString read back every form
 * StringFromGUID2 writes, and they accept lower-case digits. Any other shape is refused with a
 * zeroed GUID, and each call refuses it with its own error code.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr GUID kNull = {};
constexpr GUID kSample = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(GuidText, WritesTheUpperCaseBracedForm) {
  WCHAR text[40];
  // Thirty-eight characters plus the terminator, so the call returns 39.
  ASSERT_EQ(StringFromGUID2(kSample, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0) << "no room for the terminator";
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidText, RoundTrips) {
  const GUID guids[] = {kSample,
                        kNull,
                        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                        {0x0000000A, 0x00B0, 0x0C00, {0xD0, 0, 0, 0, 0, 0, 0, 0x0E}}};
  for (const GUID &guid : guids) {
    WCHAR text[39];
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    CLSID clsid;
    IID iid;
    EXPECT_EQ(CLSIDFromString(text, &clsid), S_OK);
    EXPECT_EQ(IIDFromString(text, &iid), S_OK);
    EXPECT_EQ(clsid, guid);
    EXPECT_EQ(iid, guid);
  }
  GUID lower;
  // Hex digits are read without regard to case.
  EXPECT_EQ(CLSIDFromString(u"{12345678-9abc-def0-0123-456789abcdef}", &lower), S_OK);
  EXPECT_EQ(lower, kSample);
}

TEST(GuidText, RefusesAnythingButTheExactForm) {
  const WCHAR *bad[] = {
      u"12345678-9ABC-DEF0-0123-456789ABCDEF",     // no braces
      u"{12345678-9ABC-DEF0-0123-456789ABCDEF",    // no closing brace
      u"{12345678-9ABC-DEF0-0123-456789ABCDEF}x",  // trailing text
      u"{12345678-9ABC-DEF0-0123-456789ABCDEG}",   // not hexadecimal
      u"{123456789ABC-DEF0-0123-456789ABCDEF0}",   // dash moved
      u"{12345678-9ABC-DEF0-0123-456789ABCDE}",    // short
      u"{ 2345678-9ABC-DEF0-0123-456789ABCDEF}",  u"MyApp.Document", u"", nullptr,
  };
  for (const WCHAR *text : bad) {
    // The GUID is filled with kSample before each call, so finding kNull afterwards proves that
    // the failed call cleared it.
    GUID guid = kSample;
    EXPECT_EQ(CLSIDFromString(text, &guid), CO_E_CLASSSTRING);
    EXPECT_EQ(guid, kNull);
    guid = kSample;
    // The input is the same, but IIDFromString reports E_INVALIDARG where CLSIDFromString reports
    // CO_E_CLASSSTRING.
    EXPECT_EQ(IIDFromString(text, &guid), E_INVALIDARG);
    EXPECT_EQ(guid, kNull);
  }
  EXPECT_EQ(CLSIDFromString(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", nullptr), E_INVALIDARG);
}

}  // namespace
