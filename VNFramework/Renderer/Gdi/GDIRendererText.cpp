// The GDI+ renderer's text: metrics, measuring and drawing.
#include <cmath>

#include <gdiplus.h>

#include "Renderer/FontRenderer/Font.h"
#include "Renderer/Gdi/GDIRenderer.h"

namespace VN {

namespace {

// Halves away from zero.
LONG RoundHalfAway(double v) { return static_cast<LONG>(v >= 0 ? v + 0.5 : v - 0.5); }

}  // namespace

// Builds a GDI+ font at the LFont's size times sizeFactor, with unit cast to a Gdiplus::Unit. It
// tries the named family first. If that family, or the font built from it, reports a status other
// than Ok, it uses GDI+'s generic sans-serif family at the same size and style. The caller owns
// the returned font.
std::unique_ptr<Gdiplus::Font> LGDIRenderer::MakeFont(const LFont &font, float sizeFactor, int unit) {
  const float size = font.GetSize() * sizeFactor;
  const auto gdiUnit = static_cast<Gdiplus::Unit>(unit);
  Gdiplus::FontFamily family(font.GetFamily().GetChars());
  if (family.GetLastStatus() == Gdiplus::Ok) {
    auto made = std::make_unique<Gdiplus::Font>(&family, size, font.GetStyle(), gdiUnit);
    if (made->GetLastStatus() == Gdiplus::Ok) return made;
  }
  return std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), size, font.GetStyle(), gdiUnit);
}

// Gives metrics in pixels of a 96-DPI screen from the family's design units, whatever the screen's
// DPI. Example with DejaVu Sans at 9 (em 2048): perUnit = 9*96/(2048*72) ≈ 0.00586. The cell
// ascent 1901 gives 11.14 and the cell descent 483 gives 2.83.
HRESULT LGDIRenderer::GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) {
  const std::unique_ptr<Gdiplus::Font> gdiFont = MakeFont(*font, 1.0f, Gdiplus::UnitPixel);
  Gdiplus::FontFamily family;
  gdiFont->GetFamily(&family);
  const INT style = font->GetStyle();
  const double em = family.GetEmHeight(style);
  // A zero em height would divide by zero in perUnit, so it fails here and leaves the outputs as
  // they were.
  if (em <= 0) return E_FAIL;
  const double perUnit = static_cast<double>(font->GetSize()) * 96.0 / (em * 72.0);
  // Adding 0.499 before rounding half away from zero makes this nearly a ceiling of the magnitude.
  // For the line height, 13.97 becomes 14. For the ascent, which is negated so it lies above the
  // baseline, -11.14 becomes -12. For the descent, 2.83 becomes 3.
  height = RoundHalfAway(gdiFont->GetHeight(72.0f) * 96.0 / 72.0 + 0.499);
  ascent = RoundHalfAway(-(family.GetCellAscent(style) * perUnit) - 0.499);
  descent = RoundHalfAway(family.GetCellDescent(style) * perUnit + 0.499);
  return S_OK;
}

// Clears the box first, so every return leaves it empty except a measuring that succeeds. If
// GetFontMetrics fails, ascent and height stay 0.
HRESULT LGDIRenderer::MeasureText(RectT<float> &box, const StringT<WCHAR, char> &text, const RCPtr<LFont> &font) {
  box = RectT<float>();
  const INT length = text.GetLength();
  if (length == 0) return S_OK;
  const std::unique_ptr<Gdiplus::Font> gdiFont = MakeFont(*font, 1.0f, Gdiplus::UnitPoint);
  LONG height = 0, ascent = 0, descent = 0;
  GetFontMetrics(font, height, ascent, descent);
  // Measures on the renderer's own measuring image, so it needs no frame or window context.
  Gdiplus::Graphics graphics(m_measuringImage.get());
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
  const Gdiplus::CharacterRange whole(0, length);
  format.SetMeasurableCharacterRanges(1, &whole);
  // A region starts infinite (about four million wide) and only a measuring
  // that succeeds sets it. Without a font to measure with (none found, not
  // even the generic one) the box stays empty, as the placeholder's.
  Gdiplus::Region region;
  Gdiplus::RectF bounds;
  // One character range covers the whole string inside a 9999-square layout box, and trailing
  // spaces are counted.
  if (graphics.MeasureCharacterRanges(text.GetChars(), length, gdiFont.get(), Gdiplus::RectF(0, 0, 9999, 9999),
                                      &format, 1, &region) != Gdiplus::Ok ||
      region.GetBounds(&bounds, &graphics) != Gdiplus::Ok)
    return E_FAIL;
  // The right edge of the bounds, so any offset at the left is part of the width.
  const float extent = bounds.X + bounds.Width;
  // Off 96 DPI the width is scaled back to 96 and 3 is added. At 120 DPI an extent of 40 gives
  // 80*40/100 + 3 = 35.
  const float width = m_screenDpi == 96
                          ? extent
                          : static_cast<float>(RoundHalfAway((9600.0 / m_screenDpi) * extent / 100.0 + 3.0));
  // The y is the negative ascent, so the box starts above the baseline and spans the full line
  // height.
  box = RectT<float>(0, static_cast<float>(ascent), width, static_cast<float>(height));
  return S_OK;
}

HRESULT LGDIRenderer::DrawText(const StringT<WCHAR, char> &text, const RCPtr<LFont> &font,
                               const PointT<LONG> &position, const ColorRGBAf &color) {
  Gdiplus::Graphics *graphics = Graphics();
  // Outside a frame, or with a null font, it draws nothing and still returns S_OK.
  if (graphics == nullptr || !font) return S_OK;
  // The point size is scaled by m_scale, for example 0.8 on a 120-DPI screen.
  const std::unique_ptr<Gdiplus::Font> gdiFont = MakeFont(*font, m_scale, Gdiplus::UnitPoint);
  Gdiplus::SolidBrush brush(Gdiplus::Color(color.ToARGB()));
  // A length of -1 draws up to the terminating null. The zero-size layout rectangle means no
  // clipping or wrapping, and the y is shifted up one pixel.
  graphics->DrawString(text.GetChars(), -1, gdiFont.get(),
                       Gdiplus::RectF(static_cast<float>(position.x), static_cast<float>(position.y - 1), 0, 0),
                       nullptr, &brush);
  return S_OK;
}

}  // namespace VN
