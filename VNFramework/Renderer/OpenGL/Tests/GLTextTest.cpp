// Text from font files drawn through glyph atlases: the FreeType font
// renderer feeding the OpenGL glyph processor, on a machine's DejaVu fonts
// in an OpenGL context of the test's own. Every pixel the text lights lies
// inside the box MeasureText gives for it.
#include <gtest/gtest.h>

#include "ApplicationMachineTest.h"
#include "FixedMeasuringRenderer.h"
#include "GLTestContext.h"
#include "Renderer/FontRenderer/Font.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"

namespace {

using VN::LFont;
using VN::LGlyphProcessor;
using VN::RCPtr;
using String = LFont::String;

class GLTextTest : public VN::Testing::ApplicationMachineTest {
 protected:
  void SetUp() override {
    VN::Testing::ApplicationMachineTest::SetUp();
    ASSERT_TRUE(gl.IsCurrent()) << gl.Failure();
    app->fontFamily = String(u"DejaVu Sans");
    processor = VN::LGLGlyphRenderer::Create();
    renderer = RCPtr<VN::LFreetypeFontRenderer>(new VN::LFreetypeFontRenderer(processor));
  }
  void TearDown() override {
    renderer = RCPtr<VN::LFreetypeFontRenderer>();
    processor = RCPtr<LGlyphProcessor>();
    VN::Testing::ApplicationMachineTest::TearDown();
  }

  gltest::GLTestContext gl;
  RCPtr<LGlyphProcessor> processor;
  RCPtr<VN::LFreetypeFontRenderer> renderer;
};

TEST_F(GLTextTest, DrawnTextLiesInsideItsMeasuredBox) {
  struct Case {
    const char16_t *family;
    float points;
    std::u16string text;
  } cases[] = {{u"DejaVu Sans", 12, u"Ta4j"}, {u"DejaVu Serif", 7.5f, u"AVjq,"}, {u"DejaVu Sans Mono", 10, u"\u0132g"}};
  for (const Case &c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    const RCPtr<LFont> font = LFont::GetFont(String(c.family), c.points, LFont::kRegular);
    // The font's line metrics are the font renderer's own, as in the
    // OpenGL renderer's windows.
    RCPtr<VN::Testing::FixedMeasuringRenderer> metrics(new VN::Testing::FixedMeasuringRenderer);
    ASSERT_EQ(renderer->GetFontMetrics(font, metrics->height, metrics->ascent, metrics->descent), S_OK);
    app->measuringRenderer = RCPtr<VN::LMeasurementRenderer>(metrics.Get());

    VN::RectT<float> box;
    renderer->MeasureText(box, String(c.text.c_str()), font);
    ASSERT_LT(box.Right(), gltest::GLTestContext::kSize);
    EXPECT_EQ(renderer->RenderGlyphRun(String(c.text.c_str()), font, processor, 0, 0, LGlyphProcessor::kDrawRun),
              static_cast<LONG>(c.text.size()));
    // The box is relative to the baseline; drawing puts the line's top at
    // y 0, the baseline at the ascent's depth.
    const float top = box.y - static_cast<float>(metrics->ascent);
    int lit = 0;
    for (int y = 0; y < gltest::GLTestContext::kSize; ++y)
      for (int x = 0; x < gltest::GLTestContext::kSize; ++x) {
        if ((gl.Pixel(x, y) & 0xFFFFFF) == 0) continue;
        ++lit;
        EXPECT_TRUE(x >= box.x && x < box.Right() && y >= top && y < top + box.height)
            << x << "," << y << " outside " << box.x << "," << top << " " << box.width << "x" << box.height;
      }
    EXPECT_GT(lit, 20) << c.points;
  }
}

}  // namespace
