// The text of a look with its font and the box it is laid out in: broken
// into lines at line feeds and, with wrapping, at word boundaries for the
// box's width; each line measured through the application's measuring
// renderer and placed by two alignment factors (0 left or top, 0.5 centred,
// 1 right or bottom).
//
// Contracts:
// - Lines and their rectangles are cached until the text, font, wrap flag or
//   box change (both caches) or an alignment factor changes (the
//   rectangles); the next query lays out again.
// - Splitting at line feeds: a text without one is one line (the empty text
//   one empty line); a feed at the very end adds no empty line, a leading or
//   doubled one does.
// - Wrapping breaks after the last space that fits (the next line starts
//   without the spaces) or after a hyphen; a word without either that is
//   wider than the box stays whole. A whole text fits only when narrower
//   than the box; a head of it fits when no wider.
// - A measured width includes the measured box's x (the left bearing). The
//   line height is the font's height.
// - Fonts count as equal when their family (with case), size and style are.
// - A text without a font measures as empty.
// - UI thread only.
#pragma once

#include <vector>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/FontRenderer/Font.h"
#include "Utilities/Graphics/PointT.h"
#include "Utilities/Graphics/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LFontText : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  static RCPtr<LFontText> Create(const String &text, const RCPtr<LFont> &font);

  // True when the text or font changed.
  bool SetText(const String &text);
  bool SetFont(const RCPtr<LFont> &font);
  // True when the value changed.
  bool SetWrap(bool wrap);
  bool SetAlignment(float horizontal, float vertical);
  bool SetSize(LONG width, LONG height);

  const String &GetText() const { return m_text; }
  const RCPtr<LFont> &GetFont() const { return m_font; }
  PointT<LONG> GetSize() const { return PointT<LONG>(m_width, m_height); }

  LONG GetLineCount();
  // An all-zero rectangle for an index past the lines.
  RectT<float> GetLineRect(LONG index);
  String GetLine(LONG index);
  // Width and height of the union of (0, 0) and every line's rectangle.
  PointT<LONG> GetTextBounds();
  // The widest line (at line feeds only) plus 0.99, truncated.
  LONG GetNaturalWidth();
  // The height the text's lines would take at that width.
  LONG GetHeightForWidth(LONG width);

 private:
  LFontText() = default;
  void ClearCaches();
  void Layout();
  float MeasureWidth(const String &text) const;
  LONG LineHeight() const;
  std::vector<String> Lines(bool wrap, LONG width) const;
  std::vector<String> Wrap(const String &paragraph, LONG width) const;
  // How many leading characters of the text go on one line of the width.
  int FitLine(LONG width, const String &text) const;

  String m_text;
  RCPtr<LFont> m_font;
  float m_hAlign = 0;
  float m_vAlign = 0;
  bool m_wrap = false;
  LONG m_width = 0;
  LONG m_height = 0;
  std::vector<String> m_lines;
  std::vector<RectT<float>> m_lineRects;
};

}  // namespace VN
