// Fonts and text: families and faces from the machine's fonts, one-line
// layout as GDI+ does it without a typographic format (1/6 em before the
// text, the first line's top at the layout's top), drawn antialiased.
#include "FontCatalog.h"
#include "Internals.h"
#include "TextDrawing.h"

#include "../Desktop.h"
#include "../User.h"

#include <machine/Text.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Gdiplus {

// Greyscale antialiasing with hinting and hinted metrics off keeps advances proportional to the em
// size, so measured widths match drawn ones. cairo copies the options, so they can be destroyed
// right away.
void SetFont(cairo_t *cr, cairo_font_face_t *face, double emPixels) {
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, emPixels);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

namespace {

std::u16string TextOf(const WCHAR *text, INT length) {
  if (!text) return {};
  // A negative length means the text runs up to its terminating null.
  if (length < 0) return std::u16string(text);
  return std::u16string(text, static_cast<size_t>(length));
}

double MachineDpi() { return ui::TheDesktop().dpi; }

// The em size in pixels at a resolution; 0 for a unit fonts cannot have.
double EmPixels(REAL size, Unit unit, double dpi) {
  switch (unit) {
    case UnitWorld:
    case UnitPixel:
      return size;
    case UnitPoint:
      return size * dpi / 72.0;
    case UnitInch:
      return size * dpi;
    case UnitDocument:
      return size * dpi / 300.0;
    case UnitMillimeter:
      return size * dpi / 25.4;
    default:
      return 0;
  }
}

// A font ready to lay out: its face and sizes in pixels at the machine's DPI.
struct Layout {
  const Face *face = nullptr;
  double em = 0;
  double ascent = 0;
  double lineHeight = 0;
};

Status LayoutOf(const Font *font, Layout *out) {
  if (!font || !font->IsAvailable()) return InvalidParameter;
  const FontFamily &family = Internals::FamilyOf(font);
  out->face = FindFace(Internals::NameOf(&family), font->GetStyle());
  if (!out->face) return FontFamilyNotFound;
  const FaceMetrics &metrics = out->face->metrics;
  out->em = EmPixels(font->GetSize(), font->GetUnit(), MachineDpi());
  // Design units scale by em/emHeight: a 16-pixel em with cellAscent 1536 of 2048 gives an ascent
  // of 12 pixels.
  out->ascent = out->em * metrics.cellAscent / metrics.emHeight;
  out->lineHeight = out->em * metrics.lineSpacing / metrics.emHeight;
  return Ok;
}

// Advance of the UTF-16 text with the layout's font.
double Advance(const Layout &layout, const std::u16string &text) {
  // Empty text returns before any cairo objects are created.
  if (text.empty()) return 0;
  // The 1x1 scratch surface exists only to give cairo a context to measure with.
  cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t *cr = cairo_create(scratch);
  SetFont(cr, layout.face->cairo, layout.em);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, machine::ToUtf8(text).c_str(), &extents);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return extents.x_advance;
}

// The member pointer selects which metric is read. On failure the caller's status is set and 0 is
// returned.
UINT16 MetricOf(const FontFamily *family, INT style, UINT16 FaceMetrics::*metric, Status &status) {
  const Face *face = family->IsAvailable() ? FindFace(Internals::NameOf(family), style) : nullptr;
  if (!face) {
    status = FontFamilyNotFound;
    return 0;
  }
  return face->metrics.*metric;
}

void StoreName(WCHAR *name, const std::u16string &text) {
  // Truncates to 31 units so the terminator still fits in 32.
  size_t count = std::min<size_t>(text.size(), 31);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), name);
  name[count] = 0;
}

FontFamily Generic(const char *generic) {
  std::optional<std::u16string> name = GenericFamily(generic);
  // With no family for the generic name, an empty name is passed.
  return FontFamily(name ? name->c_str() : u"");
}

}  // namespace

FontFamily::FontFamily() = default;

// The collection argument is ignored; the name stored is the one FindFamily returns.
FontFamily::FontFamily(const WCHAR *name, const FontCollection *) {
  std::optional<std::u16string> found = FindFamily(TextOf(name, -1));
  if (found)
    StoreName(name_, *found);
  else
    lastStatus_ = FontFamilyNotFound;
}

const FontFamily *FontFamily::GenericSansSerif() {
  // Built once on first call; C++ makes that initialisation thread-safe.
  static const FontFamily family = Generic("sans-serif");
  return &family;
}

const FontFamily *FontFamily::GenericSerif() {
  static const FontFamily family = Generic("serif");
  return &family;
}

const FontFamily *FontFamily::GenericMonospace() {
  static const FontFamily family = Generic("monospace");
  return &family;
}

FontFamily *FontFamily::Clone() const { return new FontFamily(*this); }

Status FontFamily::GetFamilyName(LPWSTR name, LANGID) const {
  if (!name) return lastStatus_ = InvalidParameter;
  // Always copies 32 units, terminator included, so the caller's buffer must hold 32.
  std::copy(name_, name_ + 32, name);
  return Ok;
}

BOOL FontFamily::IsAvailable() const { return name_[0] != 0; }
BOOL FontFamily::IsStyleAvailable(INT style) const { return IsAvailable() && FindFace(name_, style) != nullptr; }
UINT16 FontFamily::GetEmHeight(INT style) const { return MetricOf(this, style, &FaceMetrics::emHeight, lastStatus_); }
UINT16 FontFamily::GetCellAscent(INT style) const {
  return MetricOf(this, style, &FaceMetrics::cellAscent, lastStatus_);
}
UINT16 FontFamily::GetCellDescent(INT style) const {
  return MetricOf(this, style, &FaceMetrics::cellDescent, lastStatus_);
}
UINT16 FontFamily::GetLineSpacing(INT style) const {
  return MetricOf(this, style, &FaceMetrics::lineSpacing, lastStatus_);
}
Status FontFamily::GetLastStatus() const { return TakeStatus(lastStatus_); }

// The family is copied by value, and a null family becomes a default one. !(emSize > 0) also
// rejects NaN, and a unit EmPixels cannot convert gives 0 pixels, so both are InvalidParameter.
Font::Font(const FontFamily *family, REAL emSize, INT style, Unit unit)
    : family_(family ? *family : FontFamily()), size_(emSize), style_(style), unit_(unit) {
  if (!family_.IsAvailable())
    lastStatus_ = FontFamilyNotFound;
  else if (!(emSize > 0) || EmPixels(emSize, unit, MachineDpi()) <= 0)
    lastStatus_ = InvalidParameter;
  // Clears the status copied from the source family so it does not surface through this font's
  // family later.
  family_.GetLastStatus();
}

Font::Font(const WCHAR *familyName, REAL emSize, INT style, Unit unit, const FontCollection *collection)
    : Font(&static_cast<const FontFamily &>(FontFamily(familyName, collection)), emSize, style, unit) {}

// A clone is rebuilt from the values, so the last status is not carried over.
Font *Font::Clone() const { return new Font(&family_, size_, style_, unit_); }

Status Font::GetFamily(FontFamily *family) const {
  if (!family) return lastStatus_ = InvalidParameter;
  *family = family_;
  return Ok;
}

REAL Font::GetSize() const { return size_; }
INT Font::GetStyle() const { return style_; }
Unit Font::GetUnit() const { return unit_; }

REAL Font::GetHeight(REAL dpi) const {
  const Face *face = IsAvailable() ? FindFace(Internals::NameOf(&family_), style_) : nullptr;
  if (!face) {
    lastStatus_ = InvalidParameter;
    return 0;
  }
  // A 16-pixel em with lineSpacing 2304 of 2048 gives a height of 18 pixels.
  return static_cast<REAL>(EmPixels(size_, unit_, dpi) * face->metrics.lineSpacing / face->metrics.emHeight);
}

REAL Font::GetHeight(const Graphics *graphics) const {
  if (!graphics) {
    lastStatus_ = InvalidParameter;
    return 0;
  }
  return GetHeight(graphics->GetDpiY());
}

BOOL Font::IsAvailable() const {
  return family_.IsAvailable() && size_ > 0 && EmPixels(size_, unit_, MachineDpi()) > 0;
}
Status Font::GetLastStatus() const { return TakeStatus(lastStatus_); }

StringFormat::StringFormat(INT formatFlags, LANGID) : flags_(formatFlags) {}
INT StringFormat::GetFormatFlags() const { return flags_; }
Status StringFormat::SetFormatFlags(INT flags) {
  flags_ = flags;
  return Ok;
}
Status StringFormat::SetMeasurableCharacterRanges(INT count, const CharacterRange *ranges) {
  // A count of 0 with null ranges is allowed and clears the ranges.
  if (count < 0 || (count > 0 && !ranges)) return lastStatus_ = InvalidParameter;
  // Space for at most 32 ranges.
  if (count > 32) return lastStatus_ = ValueOverflow;
  std::copy(ranges, ranges + count, ranges_);
  count_ = count;
  return Ok;
}
INT StringFormat::GetMeasurableCharacterRangeCount() const { return count_; }
Status StringFormat::GetLastStatus() const { return TakeStatus(lastStatus_); }

// The default region spans -4194304 to +4194304 on each axis.
Region::Region() : rect_(-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f) {}
Region::Region(const RectF &rect) : rect_(rect) {}
Status Region::GetBounds(RectF *rect, const Graphics *graphics) const {
  if (!rect || !graphics) return lastStatus_ = InvalidParameter;
  *rect = rect_;
  return Ok;
}
// Width or height of zero or less, or NaN, makes the region empty.
BOOL Region::IsEmpty(const Graphics *) const { return !(rect_.Width > 0 && rect_.Height > 0); }
Status Region::MakeEmpty() {
  rect_ = RectF();
  return Ok;
}
Status Region::GetLastStatus() const { return TakeStatus(lastStatus_); }

Status Graphics::DrawString(const WCHAR *text, INT length, const Font *font, const RectF &layout,
                            const StringFormat *format, const Brush *brush) {
  if (!text || !brush || !Internals::Usable(brush)) return SetStatus(InvalidParameter);
  // Flags and ranges are only traced; drawing goes on without them.
  if (format && (Internals::CountOf(format) != 0 || format->GetFormatFlags() != 0))
    ui::Trace("Gdiplus::Graphics::DrawString", "format flags and ranges are not applied");
  Layout metrics;
  if (Status status = LayoutOf(font, &metrics); status != Ok) return SetStatus(status);
  std::u16string whole = TextOf(text, length);
  // The first baseline is the layout top plus the ascent; each later line moves down one line
  // height.
  double baseline = layout.Y + metrics.ascent;
  size_t start = 0;
  for (;;) {
    size_t end = whole.find(u'\n', start);
    std::u16string line = whole.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    // Dropping a trailing \r makes CRLF line ends draw like LF.
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // Each line starts one sixth of an em in from the left, 16/6 = 2.67 pixels for a 16-pixel em.
    // Empty text still draws one empty line.
    Status status = DrawText(*state_, brush, metrics.face->cairo, metrics.em, layout.X + metrics.em / 6, baseline,
                             layout, machine::ToUtf8(line));
    // A failing line stops the drawing; lines already drawn stay.
    if (status != Ok) return SetStatus(status);
    if (end == std::u16string::npos) return Ok;
    start = end + 1;
    baseline += metrics.lineHeight;
  }
}

Status Graphics::DrawString(const WCHAR *text, INT length, const Font *font, const PointF &origin, const Brush *brush) {
  // The point form uses a zero-size layout rectangle at the origin.
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::MeasureCharacterRanges(const WCHAR *text, INT length, const Font *font, const RectF &layout,
                                        const StringFormat *format, INT regionCount, Region *regions) const {
  // Regions beyond the format's range count are left untouched.
  if (!text || !format || !regions || regionCount < Internals::CountOf(format)) return SetStatus(InvalidParameter);
  Layout metrics;
  if (Status status = LayoutOf(font, &metrics); status != Ok) return SetStatus(status);
  std::u16string whole = TextOf(text, length);
  bool trailing = format->GetFormatFlags() & StringFormatFlagsMeasureTrailingSpaces;
  for (INT i = 0; i < Internals::CountOf(format); ++i) {
    const CharacterRange &range = Internals::RangesOf(format)[i];
    // Ranges are checked in UTF-16 units against the whole text. Newlines are not treated
    // specially here, so every range is measured as if on one line.
    if (range.First < 0 || range.Length < 0 || static_cast<size_t>(range.First) + range.Length > whole.size())
      return SetStatus(InvalidParameter);
    std::u16string part = whole.substr(static_cast<size_t>(range.First), static_cast<size_t>(range.Length));
    // Spaces at the end of the line count only when asked for.
    if (!trailing && static_cast<size_t>(range.First) + range.Length == whole.size())
      part.erase(part.find_last_not_of(u' ') + 1);
    // Left edge is the layout's left plus the em/6 lead-in plus the advance of all text before the
    // range.
    double left = layout.X + metrics.em / 6 + Advance(metrics, whole.substr(0, static_cast<size_t>(range.First)));
    Internals::SetBounds(&regions[i],
                         RectF(static_cast<REAL>(left), layout.Y, static_cast<REAL>(Advance(metrics, part)),
                               static_cast<REAL>(metrics.lineHeight)));
  }
  return Ok;
}

}  // namespace Gdiplus
