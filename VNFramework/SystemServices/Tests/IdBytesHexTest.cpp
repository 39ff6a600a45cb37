// The key names of the 16-byte ids: format, parse (either case, other
// characters and missing ones as 0) and the device id text.
#include <gtest/gtest.h>

#include <cstring>

#include "SystemServices/IdBytesHex.h"

namespace {

using namespace VN::RegistryLayout;

constexpr BYTE kType[kIdBytes] = {0x01, 0x02, 0x03, 0x04, 0x3F, 0x8C, 0x00, 0x00,
                                  0xD7, 0xC3, 0x00, 0x00, 0xDE, 0xCA, 0xFB, 0xAD};
constexpr BYTE kInstance[kIdBytes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA1};

TEST(IdBytesHexTest, FormatsUpperCaseHighNibbleFirst) {
  EXPECT_TRUE(FormatIdBytesHex(kType) == VN::StringW(u"010203043F8C0000D7C30000DECAFBAD"));
  EXPECT_TRUE(MakeDeviceIdText(kType, kInstance) ==
              VN::StringW(u"DeviceID010203043F8C0000D7C30000DECAFBAD000000000000000000000000000000A1"));
}

TEST(IdBytesHexTest, Parses) {
  struct Case {
    const char16_t *text;
    const BYTE *expected;
  };
  constexpr BYTE kZero[kIdBytes] = {};
  constexpr BYTE kShort[kIdBytes] = {0xAB, 0xC0};
  constexpr BYTE kOdd[kIdBytes] = {0x0A, 0xB0};
  const Case cases[] = {
      {u"010203043F8C0000D7C30000DECAFBAD", kType},
      {u"010203043f8c0000d7c30000decafbad", kType},  // lower case
      {u"ABC", kShort},                              // missing digits read as 0
      {u"XAB-", kOdd},                               // other characters read as 0
      {u"", kZero},
  };
  for (const Case &c : cases) {
    BYTE out[kIdBytes];
    std::memset(out, 0x55, sizeof(out));
    ParseIdBytesHex(VN::StringW(c.text), out);
    EXPECT_EQ(std::memcmp(out, c.expected, kIdBytes), 0) << VN::StringW(c.text).ToNarrow().GetChars();
  }
}

}  // namespace
