/*
 * Lays out a look's text in a box and answers questions about its lines. It measures text through
 * the running application's measuring renderer. Setters report whether anything changed and clear
 * the line and rectangle caches they affect. Every query goes through Layout, which rebuilds only
 * the caches that are empty. Layout first splits at line feeds, then wraps each paragraph word by
 * word, then places each line by the two alignment factors.
 */
#include "ControlBase/Drawing/FontText.h"

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"

namespace VN {

namespace {

using String = LFontText::String;

// The pieces between line feeds.
std::vector<String> SplitAtLineFeeds(const String &text) {
  std::vector<String> lines;
  int start = 0;
  const int length = text.GetLength();
  if (text.Find(u"\n") < 0) return {text};
  while (start < length) {
    const int feed = text.Find(u"\n", start);
    const int end = feed < 0 ? length : feed;
    lines.push_back(text.Mid(start, end - start));
    // Stepping past the feed means a final feed leaves start equal to length, so the loop ends
    // without an empty last piece.
    start = end + 1;
  }
  return lines;
}

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The text without its leading blanks, unless it is all blanks.
String TrimLeadingBlanks(const String &text) {
  int first = 0;
  const int length = text.GetLength();
  while (first < length && IsBlank(text.GetChars()[first])) ++first;
  // An all-blank text comes back unchanged, not as an empty string.
  return first == length ? text : text.MidToEnd(first);
}

// The last index of the character among the first count characters, or -1.
int LastIndexOf(const String &text, WCHAR c, int count) {
  for (int i = count - 1; i >= 0; --i)
    if (text.GetChars()[i] == c) return i;
  return -1;
}

constexpr double kBoundsLimit = 8388608.0;  // 2^23

}  // namespace

RCPtr<LFontText> LFontText::Create(const String &text, const RCPtr<LFont> &font) {
  RCPtr<LFontText> fontText(new LFontText);
  fontText->m_text = text;
  fontText->m_font = font;
  return fontText;
}

void LFontText::ClearCaches() {
  m_lines.clear();
  m_lineRects.clear();
}

bool LFontText::SetText(const String &text) {
  // The shared-buffer comparison skips the full text comparison when both strings share storage.
  if (text.GetBuffer().Get() == m_text.GetBuffer().Get() || text == m_text) return false;
  m_text = text;
  ClearCaches();
  return true;
}

bool LFontText::SetFont(const RCPtr<LFont> &font) {
  // The new font is stored even when it counts as equal, but the caches are kept then.
  const bool differ = !font != !m_font ||
                      (font && (font->GetFamily() != m_font->GetFamily() || font->GetSize() != m_font->GetSize() ||
                                font->GetStyle() != m_font->GetStyle()));
  m_font = font;
  if (differ) ClearCaches();
  return differ;
}

bool LFontText::SetWrap(bool wrap) {
  if (wrap == m_wrap) return false;
  m_wrap = wrap;
  ClearCaches();
  return true;
}

bool LFontText::SetAlignment(float horizontal, float vertical) {
  if (horizontal == m_hAlign && vertical == m_vAlign) return false;
  m_hAlign = horizontal;
  m_vAlign = vertical;
  // Alignment moves lines without changing them, so only the rectangles are dropped.
  m_lineRects.clear();
  return true;
}

bool LFontText::SetSize(LONG width, LONG height) {
  if (width == m_width && height == m_height) return false;
  m_width = width;
  m_height = height;
  ClearCaches();
  return true;
}

float LFontText::MeasureWidth(const String &text) const {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  RCPtr<LMeasurementRenderer> renderer = app != nullptr ? app->GetMeasuringRenderer() : RCPtr<LMeasurementRenderer>();
  if (!renderer || !m_font) return 0;
  RectT<float> box;
  renderer->MeasureText(box, text, m_font);
  return box.width + box.x;
}

LONG LFontText::LineHeight() const { return m_font ? m_font->GetHeight() : 0; }

// If the whole text is narrower than the limit, it all fits. Otherwise the text is cut at its last
// space (at index 1 or later) until the head fits. A later hyphen that still fits wins instead.
// For "a well-known" where "a well-" fits, the space at 1 gives head "a", the hyphen gives 7, and
// the result is 7.
int LFontText::FitLine(LONG width, const String &whole) const {
  const float limit = static_cast<float>(width);
  if (MeasureWidth(whole) < limit) return whole.GetLength();
  String text = whole;
  int result = 0;
  for (;;) {
    const int space = LastIndexOf(text, u' ', text.GetLength());
    if (space >= 1) {
      const String head = text.Left(space);
      if (MeasureWidth(head) <= limit) {
        const int afterHyphen = LastIndexOf(text, u'-', text.GetLength()) + 1;
        result = afterHyphen > head.GetLength() && MeasureWidth(text.Left(afterHyphen)) <= limit ? afterHyphen
                                                                                                  : head.GetLength();
        break;
      }
      text = head;
      continue;
    }
    // Without a space, only a hyphen before the last character can break, and the text shrinks
    // until the piece fits.
    const int hyphen = LastIndexOf(text, u'-', text.GetLength() - 1);
    if (hyphen < 0) {
      result = text.GetLength();
      break;
    }
    const String piece = text.Left(hyphen + 1);
    if (MeasureWidth(piece) <= limit) {
      result = piece.GetLength();
      break;
    }
    text = piece;
  }
  // When nothing fits, the result falls back to the current text's length, so an over-wide word
  // stays whole.
  return result < 1 ? text.GetLength() : result;
}

// consumed is measured in the original paragraph: the text removed so far, including trimmed
// blanks, plus the current fit. Each loop pushes the line found before it, and the last line is
// pushed after the loop.
std::vector<String> LFontText::Wrap(const String &paragraph, LONG width) const {
  std::vector<String> lines;
  const int length = paragraph.GetLength();
  String current = paragraph;
  int fit = FitLine(width, current);
  String line = fit < length ? current.Left(fit) : current;
  int consumed = fit;
  while (consumed < length) {
    current = TrimLeadingBlanks(current.MidToEnd(fit));
    lines.push_back(line);
    fit = FitLine(width, current);
    line = fit < current.GetLength() ? current.Left(fit) : current;
    consumed = length - current.GetLength() + fit;
  }
  lines.push_back(line);
  return lines;
}

std::vector<String> LFontText::Lines(bool wrap, LONG width) const {
  std::vector<String> paragraphs = SplitAtLineFeeds(m_text);
  if (!wrap) return paragraphs;
  std::vector<String> lines;
  for (const String &paragraph : paragraphs) {
    std::vector<String> broken = Wrap(paragraph, width);
    lines.insert(lines.end(), broken.begin(), broken.end());
  }
  return lines;
}

void LFontText::Layout() {
  // Lines are rebuilt only when the line cache is empty, and rectangles only when the rectangle
  // cache is empty, so a change of alignment re-places lines without wrapping them again.
  if (m_lines.empty()) m_lines = Lines(m_wrap, m_width);
  if (!m_lineRects.empty()) return;
  if (m_lines.empty()) m_lines.emplace_back();
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  RCPtr<LMeasurementRenderer> renderer = app != nullptr ? app->GetMeasuringRenderer() : RCPtr<LMeasurementRenderer>();
  const float lineHeight = static_cast<float>(LineHeight());
  // For example, a box height of 100, a line height of 20, 3 lines and a vertical factor of 0.5
  // give y0 = 20. A text taller than the box gives a negative y0.
  const float y0 = (static_cast<float>(m_height) - lineHeight * static_cast<float>(m_lines.size())) * m_vAlign;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    RectT<float> box;
    // Without a renderer or font the box stays all-zero, so the line is placed with width 0.
    if (renderer && m_font) renderer->MeasureText(box, m_lines[i], m_font);
    const float w = box.width + box.x;
    m_lineRects.emplace_back((static_cast<float>(m_width) - w) * m_hAlign,
                             lineHeight * static_cast<float>(i) + y0, w, box.height);
  }
}

LONG LFontText::GetLineCount() {
  Layout();
  return static_cast<LONG>(m_lineRects.size());
}

RectT<float> LFontText::GetLineRect(LONG index) {
  Layout();
  return index >= 0 && static_cast<size_t>(index) < m_lineRects.size() ? m_lineRects[static_cast<size_t>(index)]
                                                                       : RectT<float>();
}

String LFontText::GetLine(LONG index) {
  Layout();
  return index >= 0 && static_cast<size_t>(index) < m_lines.size() ? m_lines[static_cast<size_t>(index)] : String();
}

PointT<LONG> LFontText::GetTextBounds() {
  Layout();
  RectT<float> bounds;
  for (const RectT<float> &r : m_lineRects) bounds = RectT<float>::Union(bounds, r);
  auto limit = [](float v) { return RoundToPixel(std::clamp(static_cast<double>(v), -kBoundsLimit, kBoundsLimit)); };
  return PointT<LONG>(limit(bounds.width), limit(bounds.height));
}

LONG LFontText::GetNaturalWidth() {
  float widest = 0;
  bool any = false;
  for (const String &line : SplitAtLineFeeds(m_text)) {
    widest = any ? std::max(widest, MeasureWidth(line)) : MeasureWidth(line);
    any = true;
  }
  // Ignores wrapping and rounds up by truncation: 10.2 gives 11, and 10.0 stays 10.
  return any ? static_cast<LONG>(widest + 0.99f) : 0;
}

LONG LFontText::GetHeightForWidth(LONG width) {
  // Recomputes the lines for the given width without touching the caches, so an empty text still
  // counts one line.
  return static_cast<LONG>(Lines(m_wrap, width).size()) * LineHeight();
}

}  // namespace VN
