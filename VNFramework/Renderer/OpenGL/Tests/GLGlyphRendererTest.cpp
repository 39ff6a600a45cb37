// The OpenGL glyph processor: glyphs enter their font's atlas once, the
// texture is uploaded once per change at the start of a drawing run, glyphs
// are drawn below the line's top at the pen, bounds hold the origin, and
// the 16 most recent fonts keep their atlases.
#include "Renderer/OpenGL/GLGlyphRenderer.h"

#include <gtest/gtest.h>

#include <string>

#include "FixedMeasuringRenderer.h"
#include "GLTestContext.h"
#include "Renderer/FontRenderer/Font.h"
#include "TestApplication.h"

namespace {

using VN::LFont;
using VN::LGlyphProcessor;
using VN::RCPtr;
using VN::SGlyphRecord;
using String = LFont::String;

class GLGlyphRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.IsCurrent()) << gl.Failure();
    measuring->ascent = -8;
    app->measuringRenderer = RCPtr<VN::LMeasurementRenderer>(measuring.Get());
  }

  // A glyph of a solid w x h bitmap whose box starts at the pen and rises
  // h pixels from the baseline; it advances w + 1 pixels.
  static SGlyphRecord Glyph(char16_t character, LONG w, LONG h, float penX = 0) {
    SGlyphRecord record;
    record.character = character;
    record.penX = penX;
    record.box[0] = 0;
    record.box[1] = static_cast<int8_t>(-h);
    record.box[2] = static_cast<int8_t>(w);
    record.box[3] = 0;
    record.advance[0] = static_cast<int16_t>((w + 1) * 64);
    record.glyphIndex = character;
    record.bitmap = RCPtr<VN::LPixelBuffer<unsigned char>>(new VN::LPixelBuffer<unsigned char>(w, h, 0, nullptr));
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) *record.bitmap->GetPixelPtr(x, y) = 0xFF;
    return record;
  }

  // One run over the records as the font renderer makes it: each record is
  // completed from the cache or added whole.
  void Run(const RCPtr<LFont> &font, DWORD flags, std::vector<SGlyphRecord> records) {
    processor->BeginFont(font, flags);
    for (SGlyphRecord &record : records) {
      SGlyphRecord asked;
      asked.character = record.character;
      asked.penX = record.penX;
      if (processor->QueryGlyph(asked) == 0) record.bitmap = RCPtr<VN::LPixelBuffer<unsigned char>>();
      processor->AddGlyph(record);
    }
    processor->EndFont();
  }

  gltest::GLTestContext gl;
  RCPtr<VN::Testing::TestApplication> app =
      VN::Testing::TestApplication::Create(VN::LControlFactory::Create(String(u"Test")));
  RCPtr<VN::Testing::FixedMeasuringRenderer> measuring{new VN::Testing::FixedMeasuringRenderer};
  RCPtr<LGlyphProcessor> processor = VN::LGLGlyphRenderer::Create();
};

TEST_F(GLGlyphRendererTest, GlyphMeasuredFirstReachesTheTextureOnceAtTheDrawingRunsStart) {
  const RCPtr<LFont> font = LFont::GetFont(String(u"Atlas Upload"), 9, 0);
  Run(font, LGlyphProcessor::kMeasureRun, {Glyph(u'A', 5, 7)});
  EXPECT_EQ(gltest::Recording().subImageUploads, 0) << "measuring touches no texture";
  Run(font, LGlyphProcessor::kDrawRun, {Glyph(u'A', 5, 7), Glyph(u' ', 0, 0, 6)});
  EXPECT_EQ(gltest::Recording().subImageUploads, 1) << "the space changes no pixel";
  Run(font, LGlyphProcessor::kDrawRun, {Glyph(u'A', 5, 7)});
  EXPECT_EQ(gltest::Recording().subImageUploads, 1);
  Run(font, LGlyphProcessor::kDrawRun, {Glyph(u'B', 4, 4)});
  EXPECT_EQ(gltest::Recording().subImageUploads, 2) << "a glyph new to a drawing run";
}

TEST_F(GLGlyphRendererTest, GlyphIsDrawnAtThePenBelowTheTopOfTheLine) {
  const RCPtr<LFont> font = LFont::GetFont(String(u"Atlas Draw"), 9, 0);
  // A 4 x 3 glyph on the baseline at pen 10: x 10 to 14, y 8 - 3 to 8.
  Run(font, LGlyphProcessor::kDrawRun, {Glyph(u'A', 3, 2), Glyph(u'B', 4, 3, 10)});
  for (int y = 3; y < 10; ++y)
    for (int x = 8; x < 16; ++x) {
      const bool inside = x >= 10 && x < 14 && y >= 5 && y < 8;
      EXPECT_EQ(gl.Pixel(x, y) & 0xFFFFFF, inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

TEST_F(GLGlyphRendererTest, RunBoundsHoldTheOriginAndEachGlyphsAdvance) {
  const RCPtr<LFont> font = LFont::GetFont(String(u"Atlas Bounds"), 9, 0);
  SGlyphRecord right = Glyph(u'A', 4, 6, 5);
  right.box[0] = 2;
  Run(font, LGlyphProcessor::kMeasureRun, {right});
  float bounds[4] = {-1, -1, -1, -1};
  processor->GetBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
  // x 5, y -6, width 5 (the advance's whole pixels), height 6, and 0, 0.
  EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{0, -6, 10, 0}));
  processor->BeginFont(font, LGlyphProcessor::kMeasureRun);
  processor->GetBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{0, 0, 0, 0})) << "a new run starts empty";
  processor->EndFont();
}

TEST_F(GLGlyphRendererTest, SixteenRecentFontsKeepTheirGlyphs) {
  std::vector<RCPtr<LFont>> fonts;
  for (int i = 0; i < 17; ++i) fonts.push_back(LFont::GetFont(String(u"Atlas Many"), 9.0f + i, 0));
  for (const RCPtr<LFont> &font : fonts) Run(font, LGlyphProcessor::kMeasureRun, {Glyph(u'A', 2, 2)});
  const auto known = [&](const RCPtr<LFont> &font) {
    processor->BeginFont(font, LGlyphProcessor::kMeasureRun);
    SGlyphRecord asked;
    asked.character = u'A';
    const WORD need = processor->QueryGlyph(asked);
    processor->EndFont();
    return need == 0;
  };
  EXPECT_TRUE(known(fonts[16]));
  EXPECT_TRUE(known(fonts[1]));
  EXPECT_FALSE(known(fonts[0])) << "the least recently used font lost its atlas";
}

TEST_F(GLGlyphRendererTest, CallsOutsideARunDoNothing) {
  SGlyphRecord record = Glyph(u'A', 3, 3);
  EXPECT_EQ(processor->QueryGlyph(record), 0);
  processor->AddGlyph(record);
  EXPECT_EQ(gltest::Recording().subImageUploads, 0);
  float bounds[4] = {-1, -1, -1, -1};
  processor->GetBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
  EXPECT_EQ(bounds[2], 0);
}

}  // namespace
