// GDI+ inside a machine: its fonts folder is the only font source, family
// names match without case, a family's metrics are its font file's, text is
// measured and drawn with them, and images load from the machine's drive.
#include "GdiplusTesting.h"

#include <gdiplus.h>
#include <machine/MachineTest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace uitest {
namespace {

using namespace Gdiplus;

// Fixture from the machine test base; FontFile gives the host path of a font in the machine's
// Windows\Fonts folder under root().
class GdiplusMachineTest : public machine::MachineTest {
 protected:
  std::string FontFile(const char *name) const { return root() + "/drive_c/Windows/Fonts/" + name; }
};

// The design metrics straight from a TrueType file's tables: units per em
// (head) and the Windows ascent and descent (OS/2), big-endian.
struct FileMetrics {
  // Zero means the value was not read: a missing table or a file too short for the field.
  UINT16 unitsPerEm = 0, winAscent = 0, winDescent = 0;
};

// Reads the whole file and walks the table directory. The table count is the 16-bit value at byte
// 4, and 16-byte records start at byte 12, each with a 4-byte tag and, 8 bytes in, the table's
// 32-bit offset.
FileMetrics ReadFileMetrics(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads big-endian and answers 0 for any field past the end, so an empty or missing file gives
  // zero tables and zero metrics; bytes 08 00 read as 2048.
  auto u16 = [&](size_t at) -> UINT16 {
    return at + 2 <= bytes.size()
               ? static_cast<UINT16>((static_cast<BYTE>(bytes[at]) << 8) | static_cast<BYTE>(bytes[at + 1]))
               : 0;
  };
  auto u32 = [&](size_t at) -> uint32_t { return (uint32_t{u16(at)} << 16) | u16(at + 2); };
  FileMetrics metrics;
  for (UINT16 i = 0, tables = u16(4); i < tables; ++i) {
    size_t entry = 12 + size_t{i} * 16;
    std::string tag = bytes.substr(entry, 4);
    uint32_t offset = u32(entry + 8);
    // unitsPerEm sits 18 bytes into head; usWinAscent and usWinDescent sit 74 and 76 bytes into
    // OS/2.
    if (tag == "head") metrics.unitsPerEm = u16(offset + 18);
    if (tag == "OS/2") {
      metrics.winAscent = u16(offset + 74);
      metrics.winDescent = u16(offset + 76);
    }
  }
  return metrics;
}

TEST_F(GdiplusMachineTest, FamiliesAreTheMachineFontsMatchedWithoutCase) {
  // An unknown family reports FontFamilyNotFound, both on itself and on a Font built from it.
  FontFamily missing(u"No Such Family");
  EXPECT_EQ(missing.GetLastStatus(), FontFamilyNotFound);
  EXPECT_FALSE(missing.IsAvailable());
  Font unusable(&missing, 12.0f);
  EXPECT_EQ(unusable.GetLastStatus(), FontFamilyNotFound);
  // A family the host has but the machine's fonts folder does not.
  EXPECT_EQ(FontFamily(u"DejaVu Sans Condensed").GetLastStatus(), FontFamilyNotFound);

  // The lower-case lookup finds the family, and GetFamilyName gives the name back in the family's
  // own case.
  FontFamily lower(u"dejavu sans");
  ASSERT_EQ(lower.GetLastStatus(), Ok);
  WCHAR name[32];
  ASSERT_EQ(lower.GetFamilyName(name), Ok);
  EXPECT_EQ(std::u16string(name), u"DejaVu Sans");
  // The generic sans-serif and monospace families resolve to the DejaVu families.
  ASSERT_EQ(FontFamily::GenericSansSerif()->GetFamilyName(name), Ok);
  EXPECT_EQ(std::u16string(name), u"DejaVu Sans");
  ASSERT_EQ(FontFamily::GenericMonospace()->GetFamilyName(name), Ok);
  EXPECT_EQ(std::u16string(name), u"DejaVu Sans Mono");

  // The desktop's icon-title font names a family that is there.
  LOGFONTW iconTitle{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(iconTitle), &iconTitle, 0));
  EXPECT_EQ(FontFamily(iconTitle.lfFaceName).GetLastStatus(), Ok) << "icon-title font family not in the machine";
}

TEST_F(GdiplusMachineTest, MetricsAreTheFontFilesAndGiveTheRendererItsPixelHeights) {
  struct Case {
    const char16_t *family;
    INT style;
    const char *file;
  } cases[] = {{u"DejaVu Sans", FontStyleRegular, "DejaVuSans.ttf"},
               {u"DejaVu Sans", FontStyleBold, "DejaVuSans-Bold.ttf"},
               {u"DejaVu Serif", FontStyleRegular, "DejaVuSerif.ttf"},
               {u"DejaVu Sans Mono", FontStyleBold, "DejaVuSansMono-Bold.ttf"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    FileMetrics file = ReadFileMetrics(FontFile(c.file));
    ASSERT_NE(file.unitsPerEm, 0) << "no head table read";
    FontFamily family(c.family);
    // GDI+ design units equal the file's: em height is unitsPerEm, and cell ascent and descent are
    // the OS/2 Windows ascent and descent.
    EXPECT_EQ(family.GetEmHeight(c.style), file.unitsPerEm);
    EXPECT_EQ(family.GetCellAscent(c.style), file.winAscent);
    EXPECT_EQ(family.GetCellDescent(c.style), file.winDescent);

    // A 13-pixel font's line spacing is the file's, in pixels, at any
    // resolution; the renderer's formulas read a size in points from it.
    const REAL size = 13.0f;
    Font font(&family, size, c.style, UnitPixel);
    ASSERT_EQ(font.GetLastStatus(), Ok);
    // The height of a UnitPixel font is size x line spacing / em height, with no dpi in it. An em
    // of 2048 and a line spacing of 2048 would give exactly 13, which is why 72 and 120 dpi must
    // agree.
    double expectedHeight = size * family.GetLineSpacing(c.style) / double(file.unitsPerEm);
    EXPECT_NEAR(font.GetHeight(72.0f), expectedHeight, 1e-3);
    EXPECT_NEAR(font.GetHeight(120.0f), expectedHeight, 1e-3);
    // Line spacing has room for at least the ascent and descent together.
    EXPECT_GE(family.GetLineSpacing(c.style), file.winAscent + file.winDescent);
    // Ascent in pixels when the size is read as points at 96 dpi: design ascent x size / em, times
    // 96 / 72. The family's own values must give the same number.
    double ascent = file.winAscent * size * 96.0 / (file.unitsPerEm * 72.0);
    EXPECT_NEAR(family.GetCellAscent(c.style) * size * 96.0 / (family.GetEmHeight(c.style) * 72.0), ascent, 1e-9);
  }
}

TEST_F(GdiplusMachineTest, TrailingSpacesAreMeasuredOnlyWhenAsked) {
  Font font(u"DejaVu Sans", 10.0f, FontStyleRegular, UnitPoint);
  ASSERT_EQ(font.GetLastStatus(), Ok);
  Bitmap measuring(1, 1, PixelFormat32bppARGB);
  Graphics graphics(&measuring);
  // Measures the whole text as one character range in a practically unbounded layout and returns
  // the right edge of its bounds, so GDI+'s leading margin is part of every width compared.
  auto widthOf = [&](const char16_t *text, INT flags) {
    StringFormat format(flags);
    CharacterRange whole(0, static_cast<INT>(std::char_traits<char16_t>::length(text)));
    EXPECT_EQ(format.SetMeasurableCharacterRanges(1, &whole), Ok);
    Region region;
    EXPECT_EQ(graphics.MeasureCharacterRanges(text, -1, &font, RectF(0, 0, 9999, 9999), &format, 1, &region), Ok);
    RectF bounds;
    EXPECT_EQ(region.GetBounds(&bounds, &graphics), Ok);
    EXPECT_GT(bounds.X, 0.0f);  // the text starts after GDI+'s leading margin
    return bounds.X + bounds.Width;
  };
  REAL hello = widthOf(u"Hello", StringFormatFlagsMeasureTrailingSpaces);
  EXPECT_GT(widthOf(u"Hello ", StringFormatFlagsMeasureTrailingSpaces), hello + 1.0f);
  // Without the flag, the trailing space adds nothing, to the exact float.
  EXPECT_EQ(widthOf(u"Hello ", 0), hello);
  // A loose range, only confirming the width is of a plausible size for five 10-point characters.
  EXPECT_GT(hello, 20.0f);
  EXPECT_LT(hello, 60.0f);
}

TEST_F(GdiplusMachineTest, TextIsDrawnAntialiasedInsideItsMeasuredBox) {
  Bitmap canvas(120, 40, PixelFormat32bppARGB);
  Graphics graphics(&canvas);
  graphics.Clear(Color(0xFFFFFFFF));
  graphics.SetSmoothingMode(SmoothingModeHighSpeed);
  graphics.SetPixelOffsetMode(PixelOffsetModeHighSpeed);
  Font font(u"DejaVu Sans", 16.0f, FontStyleRegular, UnitPixel);
  SolidBrush black{Color(0xFF000000)};
  const RectF layout(10, 5, 0, 0);
  // A zero-size layout rectangle only places the text at (10, 5), without wrapping or clipping it.
  ASSERT_EQ(graphics.DrawString(u"Tavra label", -1, &font, layout, nullptr, &black), Ok);

  // The same string, font and layout are measured with the trailing-space flag on, to get the box
  // the drawing must stay in; 11 is the string's length.
  StringFormat format(StringFormatFlagsMeasureTrailingSpaces);
  CharacterRange whole(0, 11);
  format.SetMeasurableCharacterRanges(1, &whole);
  Region region;
  ASSERT_EQ(graphics.MeasureCharacterRanges(u"Tavra label", -1, &font, layout, &format, 1, &region), Ok);
  RectF box;
  region.GetBounds(&box, &graphics);
  int dark = 0, grey = 0;
  for (INT y = 0; y < 40; ++y)
    for (INT x = 0; x < 120; ++x) {
      Color color;
      ASSERT_EQ(canvas.GetPixel(x, y, &color), Ok);
      // Only non-white pixels are checked. Each must lie within the box, allowing one pixel beyond
      // its left, right and bottom edges and none above it.
      if (color.GetValue() == 0xFFFFFFFF) continue;
      EXPECT_GE(x, static_cast<INT>(box.X) - 1) << x << "," << y;
      EXPECT_LE(x, static_cast<INT>(box.GetRight()) + 1) << x << "," << y;
      EXPECT_GE(y, static_cast<INT>(box.Y)) << x << "," << y;
      EXPECT_LE(y, static_cast<INT>(box.GetBottom()) + 1) << x << "," << y;
      // A red channel below 64 counts as solid ink; anything lighter but not white counts as an
      // antialiased edge.
      ++(color.GetR() < 64 ? dark : grey);
    }
  EXPECT_GT(dark, 20);
  EXPECT_GT(grey, 10);  // antialiased edges
}

TEST_F(GdiplusMachineTest, ImagesLoadFromTheMachinesDrive) {
  const std::vector<uint32_t> argb = {0x01FF8040, 0xFF102030};
  std::vector<BYTE> png = EncodePng(argb, 2, 1);
  // The file is written under the host directory that is the machine's C: drive, then opened
  // through a drive path in different letter case, so the lookup must ignore case in both folder
  // and file name.
  std::filesystem::create_directories(root() + "/drive_c/Pictures");
  std::ofstream(root() + "/drive_c/Pictures/Splash.png", std::ios::binary)
      .write(reinterpret_cast<const char *>(png.data()), static_cast<std::streamsize>(png.size()));
  std::unique_ptr<Bitmap> image(Bitmap::FromFile(u"c:\\pictures\\SPLASH.png"));
  ASSERT_EQ(image->GetLastStatus(), Ok);
  Color color;
  ASSERT_EQ(image->GetPixel(0, 0, &color), Ok);
  // The first pixel's alpha of 1 comes back with its colour intact, so the image is kept in
  // straight, not premultiplied, alpha.
  EXPECT_EQ(color.GetValue(), 0x01FF8040u);
  // A missing file reports FileNotFound from the constructor.
  Bitmap missing(u"C:\\Pictures\\None.png");
  EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
}

}  // namespace
}  // namespace uitest
