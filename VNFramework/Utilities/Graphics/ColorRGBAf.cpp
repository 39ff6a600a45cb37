/*
 * Converts colour channels between floats and bytes: FromARGB and the two- and six-digit forms of
 * FromHexText scale each byte by 1/255, and ToARGB scales back with rounding and clamping.
 */
#include "Utilities/Graphics/ColorRGBAf.h"

#include <cmath>
#include <cstring>

namespace VN {

namespace {

// The renderers' byte-to-float factor, 1/255 in single precision.
constexpr float kByteScale = 0.003921569f;

// 0x80 gives 128 × 0.003921569, about 0.502.
float FromByte(DWORD packed, int shift) { return static_cast<float>((packed >> shift) & 0xFF) * kByteScale; }

DWORD ToByte(float channel, int shift) {
  const float scaled = channel * 255.0f;
  // NaN fails both tests and becomes 0.
  const LONG value = scaled >= 0.0f ? static_cast<LONG>(std::lround(std::fmin(scaled, 255.0f))) : 0;
  return static_cast<DWORD>(value) << shift;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ColorRGBAf::FromARGB(DWORD argb) {
  a = FromByte(argb, 24);
  r = FromByte(argb, 16);
  g = FromByte(argb, 8);
  b = FromByte(argb, 0);
}

void ColorRGBAf::FromHexText(const char *text) {
  if (!text) return;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  DWORD value = 0;
  // Reads at most eight hex digits, four bits each, stopping at the first other character.
  for (int i = 0; i < 8 && HexValue(text[i]) >= 0; ++i) value = value << 4 | static_cast<DWORD>(HexValue(text[i]));
  switch (std::strlen(text)) {
    case 2:
      a = static_cast<float>(value & 0xFF) / 255.0f;
      break;
    case 6:
      r = FromByte(value, 16);
      g = FromByte(value, 8);
      b = FromByte(value, 0);
      break;
    case 8:
      FromARGB(value);
      break;
    default:
      break;
  }
}

DWORD ColorRGBAf::ToARGB() const { return ToByte(a, 24) | ToByte(r, 16) | ToByte(g, 8) | ToByte(b, 0); }

}  // namespace VN
