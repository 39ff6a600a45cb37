// A colour as four floats (each meant to lie in 0..1) and its conversions to
// and from the packed 0xAARRGGBB form and the hexadecimal text of skins.
#pragma once

#include <windows.h>

namespace VN {

struct ColorRGBAf {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  // Sets all four channels from 0xAARRGGBB.
  void FromARGB(DWORD argb);
  // "AA" sets alpha only, "RRGGBB" the colour keeping alpha, "AARRGGBB" all
  // four; an optional "0x" may lead. Null or any other length changes nothing.
  void FromHexText(const char *text);
  // Channels are rounded to bytes (halves up) and limited to 0..255.
  DWORD ToARGB() const;

  // All four channels compared exactly.
  bool operator==(const ColorRGBAf &) const = default;
};

static_assert(sizeof(ColorRGBAf) == 16);

}  // namespace VN
