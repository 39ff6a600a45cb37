// The device id text and the pipe names built from it: the broker and the
// client library must arrive at the same names, and the broker takes the text
// from its command line, so parsing is strict.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Protocol/DeviceIdText.h"

namespace {

using Id = std::array<BYTE, kDeviceIdSize>;

// The product's device-type id {0x04030201, vendor 0x8C3F, product 0xC3D7,
// 0xADFBCADE}, then instance number 1.
constexpr Id kTavraInstance1 = {0x01, 0x02, 0x03, 0x04, 0x3F, 0x8C, 0x00, 0x00, 0xD7, 0xC3, 0x00,
                                0x00, 0xDE, 0xCA, 0xFB, 0xAD, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x01};
constexpr char16_t kTavraInstance1Text[] = u"DeviceID010203043F8C0000D7C30000DECAFBAD00000000000000000000000000000001";

std::u16string Text(const VN::StringW &s) { return s.GetChars(); }

TEST(DeviceIdText, FormatsTheIdInByteOrderAndParsesItBack) {
  EXPECT_EQ(Text(FormatDeviceIdText(kTavraInstance1)), kTavraInstance1Text);

  Id all{};
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<BYTE>(0xF0 - 7 * i);
  Id parsed{};
  ASSERT_TRUE(ParseDeviceIdText(FormatDeviceIdText(all).GetChars(), parsed));
  EXPECT_EQ(parsed, all);
}

TEST(DeviceIdText, ParseAcceptsOnlyTheExactForm) {
  const std::u16string good = kTavraInstance1Text;
  const std::u16string cases[] = {
      u"",
      u"DeviceID",
      good.substr(0, good.size() - 1),
      good + u"0",
      u"deviceID" + good.substr(8),
      good.substr(0, 20) + u"a" + good.substr(21),
      good.substr(0, 20) + u"G" + good.substr(21),
      good.substr(0, 20) + u"\"" + good.substr(21),
      good.substr(0, 20) + u"\\" + good.substr(21),
      good + u"\" other",
      u" " + good,
  };
  Id untouched;
  untouched.fill(0xEE);
  for (const std::u16string &text : cases) {
    SCOPED_TRACE(testing::Message() << text.size() << " characters");
    Id id = untouched;
    EXPECT_FALSE(ParseDeviceIdText(text.c_str(), id));
    EXPECT_EQ(id, untouched);
  }
  Id id;
  EXPECT_FALSE(ParseDeviceIdText(nullptr, id));
}

TEST(DeviceIdText, SanitisingReplacesExactlyTheFifteenCharacters) {
  EXPECT_EQ(Text(SanitizeDeviceIdText(VN::StringW(u"a\\b/c:d*e?f\"g<h>i|j&k;l,m^n(o)p"))),
            u"a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p");
  EXPECT_EQ(Text(SanitizeDeviceIdText(VN::StringW(u"-_.[]{}!#$%=+ ~'`@"))), u"-_.[]{}!#$%=+ ~'`@");
}

TEST(DeviceIdText, PipeNamesCarryTheSanitisedText) {
  const VN::StringW text(kTavraInstance1Text);
  EXPECT_EQ(Text(RequestPipeName(text)), std::u16string(u"\\\\.\\pipe\\S") + kTavraInstance1Text);
  EXPECT_EQ(Text(NotificationPipeName(text)), std::u16string(u"\\\\.\\pipe\\N") + kTavraInstance1Text);
  EXPECT_EQ(Text(RequestPipeName(VN::StringW(u"DeviceID:1"))), u"\\\\.\\pipe\\SDeviceID_1");
}

}  // namespace
