/*
 * Checks ColorRGBAf's conversions. Hex text sets channels according to its length, the packed ARGB
 * form rounds and clamps each channel, and unpacking then packing returns the same value.
 */
#include "Utilities/Graphics/ColorRGBAf.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using VN::ColorRGBAf;

constexpr ColorRGBAf kStart = {0.1f, 0.2f, 0.3f, 0.7f};

void ExpectColor(const ColorRGBAf &c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

// After an optional 0x, eight figures set AARRGGBB, six set RGB and keep alpha, and two set only
// alpha. Other lengths, empty text and null change nothing. For "FF33669G", the figures stop at G,
// giving 0xFF33669. Read at length eight, that is a=0x0F, r=0xF3, g=0x36, b=0x69.
TEST(ColorRGBAf, HexTextAppliesByItsLength) {
  const struct {
    const char *text;
    ColorRGBAf expected;
  } cases[] = {
      {"FF336699", {0.2f, 0.4f, 0.6f, 1.0f}},
      {"0xff336699", {0.2f, 0.4f, 0.6f, 1.0f}},
      {"336699", {0.2f, 0.4f, 0.6f, kStart.a}},
      {"0x80", {kStart.r, kStart.g, kStart.b, 128.0f / 255.0f}},
      {"0X00", {kStart.r, kStart.g, kStart.b, 0.0f}},
      {"12345", kStart},
      {"123456789", kStart},
      {"", kStart},
      {"0x", kStart},
      {nullptr, kStart},
      // Figures stop at the first other character; the length still decides.
      {"FF33669G", {0xF3 / 255.0f, 0x36 / 255.0f, 0x69 / 255.0f, 0x0F / 255.0f}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    ColorRGBAf color = kStart;
    color.FromHexText(c.text);
    ExpectColor(color, c.expected.r, c.expected.g, c.expected.b, c.expected.a);
  }
}

// Each channel is scaled by 255, rounded and clamped: 1.2 gives 255, -0.1 gives 0, and 0.5 gives
// 128. NaN packs as 0 and the infinities clamp to their ends.
TEST(ColorRGBAf, PackedFormRoundsAndLimitsEachChannel) {
  EXPECT_EQ((ColorRGBAf{1.2f, -0.1f, 0.5f, 1.0f}.ToARGB()), 0xFFFF0080u) << "127.5 rounds up to 128";
  EXPECT_EQ((ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}.ToARGB()), 0u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ((ColorRGBAf{nan, inf, -inf, 1.0f}.ToARGB()), 0xFF00FF00u);
}

TEST(ColorRGBAf, PackedFormRoundTrips) {
  for (DWORD argb : {0x00000000u, 0xFFFFFFFFu, 0x80336699u, 0x01FE7F80u, 0x12345678u}) {
    ColorRGBAf color;
    color.FromARGB(argb);
    EXPECT_EQ(color.ToARGB(), argb);
  }
  // Every byte value repeated in all four channels survives the round trip.
  for (DWORD byte = 0; byte < 256; ++byte) {
    ColorRGBAf color;
    color.FromARGB(byte * 0x01010101u);
    EXPECT_EQ(color.ToARGB(), byte * 0x01010101u);
  }
}

}  // namespace
