// The FreeType font renderer over the machine's DejaVu fonts: render modes
// by size, kerning of a run's first glyph and across missing characters,
// metrics, measuring, cached glyphs, and fonts whose files are bad.
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ApplicationMachineTest.h"
#include "ExceptionText.h"
#include "FixedMeasuringRenderer.h"
#include "RecordingGlyphProcessor.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Utilities/Storage/File.h"

namespace {

using fonttest::RecordingGlyphProcessor;
using VN::LFont;
using VN::LFontFileInfo;
using VN::LFreetypeFontRenderer;
using VN::LGlyphProcessor;
using VN::RCPtr;
using String = VN::LFontRenderer::String;

class FreetypeFontRendererTest : public VN::Testing::ApplicationMachineTest {
 protected:
  void SetUp() override {
    VN::Testing::ApplicationMachineTest::SetUp();
    app->fontFamily = String(u"DejaVu Sans");
    processor = RCPtr<RecordingGlyphProcessor>(new RecordingGlyphProcessor);
    renderer = RCPtr<LFreetypeFontRenderer>(new LFreetypeFontRenderer(RCPtr<LGlyphProcessor>(processor.Get())));
  }
  void TearDown() override {
    renderer = RCPtr<LFreetypeFontRenderer>();
    processor = RCPtr<RecordingGlyphProcessor>();
    VN::Testing::ApplicationMachineTest::TearDown();
  }

  // The records of one drawing run of the text.
  std::vector<VN::SGlyphRecord> Run(const char16_t *family, float points, const std::u16string &text) {
    processor->added.clear();
    const RCPtr<LFont> font = LFont::GetFont(String(family), points, LFont::kRegular);
    EXPECT_EQ(renderer->RenderGlyphRun(String(text.c_str()), font, RCPtr<LGlyphProcessor>(processor.Get()), 0, 0,
                                       LGlyphProcessor::kDrawRun),
              static_cast<LONG>(text.size()));
    return processor->added;
  }

  RCPtr<RecordingGlyphProcessor> processor;
  RCPtr<LFreetypeFontRenderer> renderer;
};

TEST_F(FreetypeFontRendererTest, BelowEightPointsGlyphsAreMonochromeFromEightAntialiased) {
  struct Case {
    float points;
    bool antialiased;
  } cases[] = {{7.5f, false}, {7.99f, false}, {8.0f, true}, {12.0f, true}};
  for (const Case &c : cases) {
    bool grey = false;
    bool full = false;
    for (const VN::SGlyphRecord &record : Run(u"DejaVu Sans", c.points, u"Ag@W&")) {
      ASSERT_TRUE(record.bitmap) << c.points;
      const auto &bitmap = *record.bitmap;
      EXPECT_LE(bitmap.GetWidth(), record.box[2] - record.box[0]) << c.points;
      EXPECT_LE(bitmap.GetHeight(), record.box[3] - record.box[1]) << c.points;
      for (LONG y = 0; y < bitmap.GetHeight(); ++y)
        for (LONG x = 0; x < bitmap.GetWidth(); ++x) {
          const unsigned char v = *bitmap.GetPixelPtr(x, y);
          grey |= v != 0 && v != 255;
          full |= v == 255;
        }
    }
    EXPECT_TRUE(full) << c.points;
    EXPECT_EQ(grey, c.antialiased) << c.points;
  }
}

TEST_F(FreetypeFontRendererTest, FirstGlyphWithNegativeLeftEdgeMovesRightOnlyInFacesWithKerning) {
  // At 12 points DejaVu Sans's "J" (a face with kerning) and DejaVu Sans
  // Mono's U+0132 (a face without) both start one pixel left of the pen.
  struct Case {
    const char16_t *family;
    std::u16string text;
    float firstPen;
  } cases[] = {{u"DejaVu Sans", u"JJ", 1}, {u"DejaVu Sans Mono", u"\u0132\u0132", 0}};
  for (const Case &c : cases) {
    const auto records = Run(c.family, 12, c.text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].box[0], -1);
    EXPECT_EQ(records[0].penX, c.firstPen);
    // Only the first glyph of a run is moved.
    EXPECT_EQ(records[1].penX, c.firstPen + records[0].advance[0] / 64.0f);
  }
}

TEST_F(FreetypeFontRendererTest, MissingCharacterTakesNoSpaceAndKeepsTheKerningPair) {
  // DejaVu Serif has kerning and no U+2603.
  const auto pair = Run(u"DejaVu Serif", 12, u"AV");
  const auto split = Run(u"DejaVu Serif", 12, u"A\u2603V");
  ASSERT_EQ(pair.size(), 2u);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[1].character, u'V');
  EXPECT_EQ(split[1].penX, pair[1].penX);
  EXPECT_LT(pair[1].penX, pair[0].penX + pair[0].advance[0] / 64.0f) << "A and V are kerned closer";
}

TEST_F(FreetypeFontRendererTest, CachedGlyphsAreNeitherLoadedNorRenderedAndPlaceTheSame) {
  processor->caching = true;
  const auto first = Run(u"DejaVu Sans", 10, u"Tavr");
  const auto again = Run(u"DejaVu Sans", 10, u"Tavr");
  ASSERT_EQ(again.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(first[i].bitmap);
    EXPECT_FALSE(again[i].bitmap) << i;
    EXPECT_EQ(again[i].glyphIndex, first[i].glyphIndex) << i;
    EXPECT_EQ(again[i].penX, first[i].penX) << i;
  }
  EXPECT_EQ(processor->runs, (std::vector<DWORD>{LGlyphProcessor::kDrawRun, LGlyphProcessor::kDrawRun}));
  EXPECT_EQ(processor->ended, 2);
}

TEST_F(FreetypeFontRendererTest, MetricsAtNinetySixDpi) {
  LONG height = 0;
  LONG ascent = 0;
  LONG descent = 0;
  ASSERT_EQ(renderer->GetFontMetrics(LFont::GetFont(String(u"DejaVu Sans"), 12, 0), height, ascent, descent), S_OK);
  EXPECT_GE(height, 16);
  EXPECT_GE(height, descent - ascent);
  // 12 points are 16 pixels at 96 dpi; DejaVu's ascender is 0.928 em.
  EXPECT_EQ(ascent, -15);
  EXPECT_GT(descent, 0);
}

TEST_F(FreetypeFontRendererTest, MeasureTextJoinsTheRunBoundsWithTheFontsAscentAndDescent) {
  RCPtr<VN::Testing::FixedMeasuringRenderer> metrics(new VN::Testing::FixedMeasuringRenderer);
  metrics->ascent = -8;
  metrics->descent = 2;
  app->measuringRenderer = RCPtr<VN::LMeasurementRenderer>(metrics.Get());
  struct Case {
    const char16_t *text;
    float bounds[4];
    VN::RectT<float> box;
  } cases[] = {
      {u"", {0, 0, 0, 0}, {0, -8, 1, 10}},
      {u"x", {-2, -5, 7, 1}, {-2, -8, 10, 10}},     // inside the line: ascent and descent hold
      {u"x", {0, -11, 20, 4}, {0, -11, 21, 15}},    // beyond it: the run's own top and bottom
  };
  for (const Case &c : cases) {
    std::copy(std::begin(c.bounds), std::end(c.bounds), processor->bounds);
    processor->runs.clear();
    VN::RectT<float> box;
    renderer->MeasureText(box, String(c.text), LFont::GetFont(String(u"DejaVu Sans"), 9.5f, 0));
    EXPECT_EQ(box.x, c.box.x);
    EXPECT_EQ(box.y, c.box.y);
    EXPECT_EQ(box.width, c.box.width);
    EXPECT_EQ(box.height, c.box.height);
    EXPECT_EQ(processor->runs, std::vector<DWORD>{LGlyphProcessor::kMeasureRun});
  }
}

TEST_F(FreetypeFontRendererTest, FontsWhoseFilesCannotBeReadHaveNoMetricsAndNoRuns) {
  {
    VN::File junk(String(u"C:\\Windows\\Fonts"), String(u"Junk.ttf"), VN::File::kCreate | VN::File::kReadWrite);
    ASSERT_EQ(junk.Write("not a font at all", 17, 0), 17);
  }
  LFontFileInfo::Register(String(u"Tavra Junk"), String(u"regular"), String(u"C:\\Windows\\Fonts\\Junk.ttf"));
  LFontFileInfo::Register(String(u"Tavra Gone"), String(u"regular"), String(u"C:\\Windows\\Fonts\\Gone.ttf"));
  struct Case {
    const char16_t *family;
    const char *name;
  } cases[] = {{u"Tavra Junk", "not a font"}, {u"Tavra Gone", "no file"}};
  for (const Case &c : cases) {
    const RCPtr<LFont> font = LFont::GetFont(String(c.family), 9, 0);
    LONG height = -7;
    LONG ascent = -7;
    LONG descent = -7;
    EXPECT_EQ(renderer->GetFontMetrics(font, height, ascent, descent), E_FAIL) << c.name;
    EXPECT_EQ(height, -7);
    processor->runs.clear();
    EXPECT_EQ(renderer->RenderGlyphRun(String(u"abc"), font, RCPtr<LGlyphProcessor>(processor.Get()), 0, 0,
                                       LGlyphProcessor::kDrawRun),
              0);
    EXPECT_TRUE(processor->runs.empty()) << c.name;
  }
  // A bad face leaves the good ones working.
  EXPECT_FALSE(Run(u"DejaVu Sans", 9, u"ok").empty());

  app->fontFamily = String(u"No Such Family");
  EXPECT_EQ(VN::Testing::ExceptionText<std::runtime_error>([&] {
              LONG h, a, d;
              renderer->GetFontMetrics(LFont::GetFont(String(u"Unknown"), 9, 0), h, a, d);
            }),
            "Runtime Error : VN::LFontFileInfo::GetFileID : Renderer\\FontRenderer\\FontFileInfo : Line 466");
}

TEST_F(FreetypeFontRendererTest, TheRegistryIsEmptiedWithTheLastRenderer) {
  RCPtr<LFreetypeFontRenderer> second(new LFreetypeFontRenderer(RCPtr<LGlyphProcessor>(processor.Get())));
  renderer = RCPtr<LFreetypeFontRenderer>();
  // The other renderer's fonts still have their files.
  LONG h = 0, a = 0, d = 0;
  EXPECT_EQ(second->GetFontMetrics(LFont::GetFont(String(u"DejaVu Serif"), 11, 0), h, a, d), S_OK);
  second = RCPtr<LFreetypeFontRenderer>();
  EXPECT_TRUE(LFontFileInfo::GetPath(0).IsEmpty());
}

}  // namespace
