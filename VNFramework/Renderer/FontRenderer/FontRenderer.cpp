/*
 * Measures text by running it through the glyph processor and widening the run's bounds to the
 * font's ascent and descent.
 */
#include "Renderer/FontRenderer/FontRenderer.h"

#include <algorithm>

#include "Renderer/FontRenderer/Font.h"

namespace VN {

void LFontRenderer::MeasureText(RectT<float> &box, const String &text, const RCPtr<LFont> &font) {
  RenderGlyphRun(text, font, m_processor, 0, 0, LGlyphProcessor::kMeasureRun);
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  GetRunBounds(left, top, right, bottom);
  const float ascent = static_cast<float>(font->GetAscent());
  const float descent = static_cast<float>(font->GetDescent());
  box.x = left;
  // Bounds of left 0, top -10, right 20 and bottom 3, with ascent -12 and descent 4, give x 0, y
  // -12, width 21 and height 16.
  box.y = std::min(top, ascent);
  box.width = right + 1 - left;
  box.height = std::max(bottom, descent) - box.y;
}

void LFontRenderer::GetRunBounds(float &left, float &top, float &right, float &bottom) {
  left = top = right = bottom = 0;
  if (m_processor) m_processor->GetBounds(left, top, right, bottom);
}

}  // namespace VN
