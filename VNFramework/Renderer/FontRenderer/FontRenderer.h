// The text half of a renderer that draws glyphs itself: a font renderer
// rasterises and measures characters and feeds them, one record per
// character, to its glyph processor, which caches and draws them.
//
// Contracts:
// - MeasureText runs the text through the processor with the measuring
//   flags and gives the box relative to the baseline: x = the run's left,
//   y = the smaller of its top and the font's ascent (negative), width =
//   right + 1 - left, height = the larger of its bottom and the font's
//   descent, minus y. An empty text gives x 0, y ascent, width 1 and height
//   descent - ascent.
// - GetRunBounds is the processor's bounds of the last run; zeros without a
//   processor.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Utilities/Graphics/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LFont;

class LFontRenderer : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  explicit LFontRenderer(const RCPtr<LGlyphProcessor> &processor) : m_processor(processor) {}

  virtual void MeasureText(RectT<float> &box, const String &text, const RCPtr<LFont> &font);
  virtual HRESULT GetFontMetrics(const RCPtr<LFont> &font, LONG &height, LONG &ascent, LONG &descent) = 0;
  // Feeds the characters of the text from start to the processor; gives how
  // many it consumed. Every caller passes 0 for start and width limit.
  virtual LONG RenderGlyphRun(const String &text, const RCPtr<LFont> &font, const RCPtr<LGlyphProcessor> &processor,
                              LONG start, LONG widthLimit, DWORD flags) = 0;
  virtual void GetRunBounds(float &left, float &top, float &right, float &bottom);

  const RCPtr<LGlyphProcessor> &GetGlyphProcessor() const { return m_processor; }

 private:
  RCPtr<LGlyphProcessor> m_processor;
};

}  // namespace VN
